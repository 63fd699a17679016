// Block coder: collects the match finder's symbols, chooses stored, fixed or dynamic
// coding by estimate, writes each block, and drives the packing of one entry.
#include <cstring>

#include "engine/engine_internal.h"

namespace {

constexpr uint8_t block_stored = 0;
constexpr uint8_t block_fixed = 1;
constexpr uint8_t block_dynamic = 2;

// Appends a whole word to the output buffer; the slow path flushes at the chunk mark.
inline void put_word(engine_stream& s, uint16_t w) {
  if (s.output_count + 2u < output_chunk) {
    uint8_t* p = s.work.output_buffer + s.output_count;
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    s.output_count = static_cast<uint16_t>(s.output_count + 2);
    s.entry_coded_size += 2;
  } else {
    out_put_word(s, w);
  }
}

// The bit section, MSB first into 16-bit words. Pending bits live right-aligned in a
// 64-bit accumulator; every full word leaves at once, which gives the same words as
// gathering them 16 at a time.
struct bit_writer {
  engine_stream& s;
  uint64_t acc = 0;
  uint32_t n = 0;

  inline void put(uint32_t value, uint32_t count) {
    acc = (acc << count) | value;
    n += count;
    while (n >= 16) {
      n -= 16;
      put_word(s, static_cast<uint16_t>(acc >> n));
    }
  }
  // The flush word: the last bits moved to the top, zeros below; when the bits ended on a
  // word boundary that full word has already gone out.
  void flush() {
    if (n) put_word(s, static_cast<uint16_t>(acc << (16 - n)));
    n = 0;
  }
};

void symbols_emit(engine_stream& s, const huffman_code& lit, const huffman_code& dist) {
  engine_work& w = s.work;
  bit_writer bw{s};
  const uint8_t* symbols = w.input_buffer;
  uint32_t count = w.symbol_count;
  if (w.match_count == 0) {
    for (uint32_t i = 0; i < count; i++) bw.put(lit.value[symbols[i]], lit.length[symbols[i]]);
  } else {
    const uint16_t* distances = w.distance_buffer;
    uint32_t flags = 0;
    for (uint32_t i = 0; i < count; i++) {
      if ((i & 7) == 0) flags = w.flag_bytes[i >> 3];
      uint32_t v = symbols[i];
      if (flags & 1) {
        uint32_t ls = 256 + (v >> 3);
        uint32_t d = *distances++;
        uint32_t ds = d >> 8;
        // Length code and its 3 extra bits, then the distance code and its 8.
        bw.put((static_cast<uint32_t>(lit.value[ls]) << 3) | (v & 7), lit.length[ls] + 3u);
        bw.put((static_cast<uint32_t>(dist.value[ds]) << 8) | (d & 0xFF), dist.length[ds] + 8u);
      } else {
        bw.put(lit.value[v], lit.length[v]);
      }
      flags >>= 1;
    }
  }
  bw.flush();
  w.bit_acc = bw.acc;
  w.bit_count = 0;
}

}  // namespace

void bits_put(engine_stream& s, uint32_t value, uint32_t count) {
  bit_writer bw{s, s.work.bit_acc, s.work.bit_count};
  bw.put(value, count);
  s.work.bit_acc = bw.acc;
  s.work.bit_count = bw.n;
}

void bits_flush(engine_stream& s) {
  bit_writer bw{s, s.work.bit_acc, s.work.bit_count};
  bw.flush();
  s.work.bit_count = 0;
}

void block_reset(engine_stream& s) {
  engine_work& w = s.work;
  w.symbol_count = 0;
  w.match_count = 0;
  w.flag_index = 0;
  w.flag_byte = 0;
  w.flag_bit = 1;
  std::memset(w.lit_freq, 0, sizeof w.lit_freq);
  std::memset(w.dist_freq, 0, sizeof w.dist_freq);
  std::memset(&w.lit_code, 0, sizeof w.lit_code);
  std::memset(&w.dist_code, 0, sizeof w.dist_code);
  w.dynamic_estimate = 0;
  w.fixed_estimate = 0;
  w.bit_acc = 0;
  w.bit_count = 0;
}

void fixed_codes_build(engine_stream& s) {
  engine_work& w = s.work;
  std::memset(&w.fixed_lit, 0, sizeof w.fixed_lit);
  std::memset(&w.fixed_dist, 0, sizeof w.fixed_dist);
  uint16_t count[20] = {};
  for (int sym = 0; sym < 288; sym++) {
    uint8_t l = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
    w.fixed_lit.length[sym] = l;
    count[l]++;
  }
  codes_assign(w.fixed_lit, count, 287);
  uint16_t dcount[20] = {};
  for (int sym = 0; sym < 128; sym++) w.fixed_dist.length[sym] = 7;
  dcount[7] = 128;
  codes_assign(w.fixed_dist, dcount, 127);
}

bool tally_symbol(engine_stream& s, uint16_t distance, uint16_t value) {
  engine_work& w = s.work;
  if (s.hooks.symbol_trace) s.hooks.symbol_trace(s.hooks.context, distance, value);
  w.input_buffer[w.symbol_count++] = static_cast<uint8_t>(value);
  if (distance == 0) {
    w.lit_freq[value & 0xFF]++;
  } else {
    w.lit_freq[256 + ((value & 0xFF) >> 3)]++;
    w.dist_freq[(distance - 1) >> 8]++;
    w.distance_buffer[w.match_count++] = static_cast<uint16_t>(distance - 1);
    w.flag_byte = static_cast<uint8_t>(w.flag_byte | w.flag_bit);
  }
  w.flag_bit = static_cast<uint8_t>(w.flag_bit << 1);
  if ((w.symbol_count & 7) == 0) {
    w.flag_bytes[w.flag_index++] = w.flag_byte;
    w.flag_byte = 0;
    w.flag_bit = 1;
  }
  return w.symbol_count == max_block_symbols || w.match_count == max_block_matches;
}

void block_flush(engine_stream& s, const uint8_t* data, uint32_t stored_length, bool last) {
  engine_work& w = s.work;
  if (w.symbol_count & 7) w.flag_bytes[w.flag_index] = w.flag_byte;
  out_put_word(s, w.symbol_count);
  out_put_word(s, w.match_count);
  if (w.symbol_count == 0) return;  // the empty final block: counts only

  uint32_t ml = code_build(s, w.lit_freq, lit_places, w.fixed_lit, w.lit_code);
  w.dynamic_estimate += 4 * ml;
  uint32_t md = code_build(s, w.dist_freq, dist_places, w.fixed_dist, w.dist_code);
  w.dynamic_estimate += 4 * md;

  uint32_t dynamic_bytes = w.dynamic_estimate / 8;
  uint32_t fixed_bytes = w.fixed_estimate / 8;
  uint8_t type;
  // The stored-length field has 16 bits, so 65,536 bytes or more are always coded.
  if (stored_length < dynamic_bytes && stored_length < fixed_bytes && data && stored_length < 65536)
    type = block_stored;
  else if (dynamic_bytes <= fixed_bytes)
    type = block_dynamic;
  else
    type = block_fixed;
  out_put_byte(s, type);
  s.last_block_type = type;

  if (type == block_stored) {
    out_put_word(s, static_cast<uint16_t>(stored_length));
    out_put_bytes(s, data, stored_length);
  } else if (type == block_fixed) {
    symbols_emit(s, w.fixed_lit, w.fixed_dist);
  } else {
    lengths_send(s, w.lit_code, ml);
    if (w.match_count) lengths_send(s, w.dist_code, md);
    symbols_emit(s, w.lit_code, w.dist_code);
  }

  uint8_t flag = last ? 1 : 0;
  out_put_word(s, flag);
  out_put_byte(s, flag);
  out_put_byte(s, 0xFF);
  if (!last) block_reset(s);
}

int entry_compress(engine_stream& s) {
  entry_begin(s);
  crc_update(s, nullptr, 0);
  if (s.password_set && s.password[0]) cipher_key(s);
  fixed_codes_build(s);
  block_reset(s);
  match_begin(s, s.level);
  parse_entry(s);
  out_flush(s);
  entry_finish(s, 1);
  return 0;
}
