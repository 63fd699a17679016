// Block coder: collects the match finder's symbols, chooses stored, fixed or dynamic
// coding by estimate, writes each block, and drives the packing of one entry.
#include <cstring>

#include "engine/block_format.h"
#include "engine/engine_internal.h"

namespace {

// Writes the block's buffered symbols in the given codes. input_buffer holds one byte per symbol,
// a literal or a match length minus 3; distance_buffer holds one entry per match only, the
// distance minus 1, so its pointer advances separately from i. A match of length 13 at distance
// 300 has v = 10 and d = 299: length symbol 257 with extra bits 2, then distance symbol 1 with
// extra bits 43.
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
      // One flag byte serves eight symbols, lowest bit first; a set bit marks a match.
      if ((i & 7) == 0) flags = w.flag_bytes[i >> 3];
      uint32_t v = symbols[i];
      if (flags & 1) {
        uint32_t ls = length_symbol_base + (v >> length_extra_bits);
        uint32_t d = *distances++;
        uint32_t ds = d >> distance_extra_bits;
        // Length code and its extra bits, then the distance code and its extra bits.
        bw.put((static_cast<uint32_t>(lit.value[ls]) << length_extra_bits) | (v & 7), lit.length[ls] + length_extra_bits);
        bw.put((static_cast<uint32_t>(dist.value[ds]) << distance_extra_bits) | (d & 0xFF),
               dist.length[ds] + distance_extra_bits);
      } else {
        bw.put(lit.value[v], lit.length[v]);
      }
      flags >>= 1;
    }
  }
  bw.flush();
}

}  // namespace

void block_reset(engine_stream& s) {
  engine_work& w = s.work;
  w.symbol_count = 0;
  w.match_count = 0;
  w.flag_index = 0;
  w.flag_byte = 0;
  // Flags fill from the lowest bit, the order in which symbols_emit shifts them out.
  w.flag_bit = 1;
  std::memset(w.lit_freq, 0, sizeof w.lit_freq);
  std::memset(w.dist_freq, 0, sizeof w.dist_freq);
  std::memset(&w.lit_code, 0, sizeof w.lit_code);
  std::memset(&w.dist_code, 0, sizeof w.dist_code);
  w.dynamic_estimate = 0;
  w.fixed_estimate = 0;
}

void fixed_codes_build(engine_stream& s) {
  engine_work& w = s.work;
  std::memset(&w.fixed_lit, 0, sizeof w.fixed_lit);
  std::memset(&w.fixed_dist, 0, sizeof w.fixed_dist);
  // Symbols per code length, from which codes_assign works: 24 of 7 bits, 152 of 8 and 112 of 9.
  uint16_t count[20] = {};
  for (uint32_t sym = 0; sym <= fixed_lit_max_symbol; sym++) {
    uint8_t l = fixed_lit_length(sym);
    w.fixed_lit.length[sym] = l;
    count[l]++;
  }
  codes_assign(w.fixed_lit, count, fixed_lit_max_symbol);
  uint16_t dcount[20] = {};
  for (uint32_t sym = 0; sym < fixed_dist_symbols; sym++) w.fixed_dist.length[sym] = fixed_dist_length;
  dcount[fixed_dist_length] = fixed_dist_symbols;
  // The last argument is the highest symbol, not the number of symbols, hence 127 here.
  codes_assign(w.fixed_dist, dcount, fixed_dist_symbols - 1);
}

// Writes one block in the order block_expand and stream_expand read it: counts, type, body,
// trailer. A null data rules out stored coding.
void block_flush(engine_stream& s, const uint8_t* data, uint32_t stored_length, bool last) {
  engine_work& w = s.work;
  // Saves a partly filled flag byte: after 13 symbols, the last five flags are still only in
  // flag_byte.
  if (w.symbol_count & 7) w.flag_bytes[w.flag_index] = w.flag_byte;
  out_put_word(s, w.symbol_count);
  out_put_word(s, w.match_count);
  if (w.symbol_count == 0) return;  // the empty final block: counts only

  uint32_t ml = code_build(s, w.lit_freq, lit_places, w.fixed_lit, w.lit_code);
  w.dynamic_estimate += 4 * ml;
  // Without matches no distance is used: code_build would find that and return Ml.
  uint32_t md = w.match_count ? code_build(s, w.dist_freq, dist_places, w.fixed_dist, w.dist_code) : ml;
  w.dynamic_estimate += 4 * md;

  // The estimates are in bits and round down: 8,007 bits count as 1,000 bytes. Stored must be
  // strictly smaller than both, while dynamic wins a tie with fixed.
  uint32_t dynamic_bytes = w.dynamic_estimate / 8;
  uint32_t fixed_bytes = w.fixed_estimate / 8;
  block_type type;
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
    // The decoder expects a distance section exactly when the match count is nonzero.
    if (w.match_count) lengths_send(s, w.dist_code, md);
    symbols_emit(s, w.lit_code, w.dist_code);
  }

  // The decoder's bit reader may already have taken the first word, so stream_expand recognises
  // the second by its 0xFF high byte.
  out_put_word(s, trailer_first_word(last));
  out_put_word(s, trailer_second_word(last));
  if (!last) block_reset(s);
}

void entry_compress(engine_stream& s) {
  entry_begin(s);
  // Null data restarts the CRC register for this entry.
  crc_update(s, nullptr, 0);
  // Rekeying starts the keystream afresh for each entry, as password_check does when reading.
  if (s.password_set && s.password[0]) cipher_key(s);
  // Needed here because block_flush does not reset after the last block.
  block_reset(s);
  match_begin(s, s.level);
  parse_entry(s);
  out_flush(s);
  entry_finish(s, 1);
}
