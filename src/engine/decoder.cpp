// Decoder: rebuilds each block's codes and turns the coded stream of one entry back
// into its bytes, through a 32,768-byte circular window handed over as it fills.
//
// Codes are decoded through a table indexed by the next 11 (or 10) bits, with a
// canonical walk for longer codes; for every decodable code this recognises the same
// symbols as reading one bit at a time. A corrupt stream stops the decoder (the entry
// then fails its CRC-32): bad block types, refused sections, over-subscribed codes,
// unknown codes, reads far past the archive's end and failed hand-overs.
#include <cstring>

#include "engine/block_format.h"
#include "engine/engine_internal.h"

namespace {

constexpr uint32_t window_mask = window_half - 1;
constexpr uint32_t overrun_allowance = 8;  // bytes a stream may ask for past the archive's end
constexpr int longest_code = 15;

// MSB-first reader over 16-bit little-endian words. Words already in the input buffer
// are fetched ahead freely; one that needs a refill is fetched only when the last bit
// of the previous word is taken, as the format's reader does, so that at the block's
// end the words fetched ahead can be given back to the input buffer.
struct bit_reader {
  engine_stream& s;
  const uint8_t* in;     // the input buffer
  uint32_t pos;          // copy of s.input_position, kept in a register
  uint32_t fill;         // copy of s.input_fill
  uint64_t buf = 0;      // bits, left-aligned
  uint32_t avail = 0;    // valid bits in buf, never 0 between calls
  uint32_t fetched = 0;  // words fetched for this bit section
  uint32_t taken = 0;    // bits taken from this bit section

  explicit bit_reader(engine_stream& st)
      : s(st), in(st.work.input_buffer), pos(st.input_position), fill(st.input_fill) {}

  void add_word(uint64_t word) {
    buf |= word << (48 - avail);
    avail += 16;
    fetched++;
  }
  bool fetch_buffered() {
    if (pos + 2 > fill) return false;
    add_word(static_cast<uint64_t>(in[pos] | (in[pos + 1] << 8)));
    pos += 2;
    return true;
  }
  void fetch() {
    if (fetch_buffered()) return;
    s.input_position = static_cast<uint16_t>(pos);
    uint64_t word = static_cast<uint64_t>(in_get_word(s));  // may refill or switch volume
    pos = s.input_position;
    fill = s.input_fill;
    add_word(word);
  }
  uint32_t bit() {
    uint32_t b = static_cast<uint32_t>(buf >> 63);
    buf <<= 1;
    avail--;
    taken++;
    if (avail == 0) fetch();
    return b;
  }
  uint32_t bits_slow(uint32_t k) {
    uint32_t v = 0;
    while (k--) v = (v << 1) | bit();
    return v;
  }
  // Gives back the words fetched beyond the format reader's position.
  void finish() {
    uint32_t logical = taken / 16 + 1;
    if (fetched > logical) pos -= 2 * (fetched - logical);
    s.input_position = static_cast<uint16_t>(pos);
  }
};

// A decoding code as the hot loop reads it, copied out of the stream so that window
// stores cannot force it to be reloaded.
struct code_view {
  const uint16_t* table;  // primary table of dc->table_bits (at most lit_lookup_bits or dist_lookup_bits)
  const decode_code* dc;
  bool present;
};

int decode_long(const decode_code& dc, uint32_t bits15, uint32_t& length) {
  for (int l = dc.table_bits + 1; l <= longest_code; l++) {
    uint32_t code = bits15 >> (longest_code - l);
    uint32_t offset = code - dc.first_code[l];
    if (offset < dc.count[l]) {
      length = static_cast<uint32_t>(l);
      return dc.symbols[dc.first_index[l] + offset];
    }
  }
  return -1;
}

int decode_slow(bit_reader& br, const code_view& cv) {
  const decode_code& dc = *cv.dc;
  uint32_t code = 0;
  for (int l = 1; l <= longest_code; l++) {
    code = (code << 1) | br.bit();
    uint32_t offset = code - dc.first_code[l];
    if (offset < dc.count[l]) return dc.symbols[dc.first_index[l] + offset];
  }
  return -1;
}

struct window_writer {
  engine_stream& s;
  uint8_t* win;
  uint32_t wp;

  bool deliver_full() {
    wp = 0;
    return window_deliver(s, window_half) == 0;
  }
  bool literal(uint8_t b) {
    win[wp++] = b;
    return wp != window_half || deliver_full();
  }
  // Pieces of 8 bytes from `p` to `d` until `end` is reached; p at least 8 behind d.
  static inline void copy_in_eights(uint8_t* d, const uint8_t* p, const uint8_t* end) {
    do {
      uint64_t v;
      std::memcpy(&v, p, 8);
      std::memcpy(d, &v, 8);
      d += 8;
      p += 8;
    } while (d < end);
  }
  // Fast copy for matches that neither wrap nor reach the end of the window. Pieces of
  // 16 or 8 bytes may write up to 15 bytes past the match: those bytes are either rewritten
  // before they are read or lie beyond the first 32,768 bytes, except for a distance
  // of 32,753 or more, which the format's coder never produces (its limit is 32,506).
  inline void copy_fast(uint32_t source, uint32_t length, uint32_t distance) {
    uint8_t* d = win + wp;
    const uint8_t* p = win + source;
    bool ahead = source > wp;
    wp += length;
    if (distance >= 16 || ahead) {
      uint8_t* end = d + length;
      do {
        uint8_t v[16];
        std::memcpy(v, p, 16);
        std::memcpy(d, v, 16);
        d += 16;
        p += 16;
      } while (d < end);
    } else if (distance >= 8) {
      copy_in_eights(d, p, d + length);
    } else if (distance == 1) {
      std::memset(d, *p, length);
    } else if (distance == 0) {
      // 32,768 back is the byte itself: the window keeps what it holds.
    } else {
      // A short period: after the first e - distance bytes, where e is the smallest
      // multiple of the distance of at least 8, every byte equals the one e back.
      uint32_t e = distance;
      while (e < 8) e += distance;
      uint32_t head = e - distance;
      if (length <= head + 8) {
        while (length--) *d++ = *p++;
        return;
      }
      for (uint32_t i = 0; i < head; i++) *d++ = *p++;
      copy_in_eights(d, d - e, d + (length - head));
    }
  }
  // Copies length bytes from `source`, exactly as a byte-at-a-time copy would.
  bool copy(uint32_t source, uint32_t length) {
    uint32_t distance = (wp - source) & window_mask;
    if (wp + length < window_half && source + length <= window_half) {
      copy_fast(source, length, distance);
      return true;
    }
    while (length--) {
      win[wp++] = win[source];
      source = (source + 1) & window_mask;
      if (wp == window_half && !deliver_full()) return false;
    }
    return true;
  }
};

// Marks the stream corrupt; decoding stops with the window's bytes up to wp pending.
void mark_damaged(engine_stream& s, uint32_t wp) {
  s.decode_damaged = true;
  s.work.write_position = static_cast<uint16_t>(wp);
}

uint16_t stored_expand(engine_stream& s) {
  engine_work& w = s.work;
  uint32_t n = static_cast<uint32_t>(in_get_word(s));
  uint32_t wp = w.write_position;
  while (n > 0) {
    if (s.input_position < s.input_fill) {
      uint32_t chunk = s.input_fill - s.input_position;
      if (chunk > n) chunk = n;
      if (chunk > window_half - wp) chunk = window_half - wp;
      std::memcpy(w.window + wp, w.input_buffer + s.input_position, chunk);
      s.input_position = static_cast<uint16_t>(s.input_position + chunk);
      wp += chunk;
      n -= chunk;
    } else {
      int b = in_get_byte(s);
      if (b < 0) {
        mark_damaged(s, wp);
        return 0;
      }
      w.window[wp++] = static_cast<uint8_t>(b);
      n--;
    }
    if (wp == window_half) {
      wp = 0;
      if (window_deliver(s, window_half) != 0) {
        mark_damaged(s, 0);
        return 0;
      }
    }
  }
  w.write_position = static_cast<uint16_t>(wp);
  return static_cast<uint16_t>(wp);
}

// One literal or match, a bit at a time: near the end of the input buffer, where words
// may have to be fetched through a refill, and past the end of the archive.
bool symbol_expand_slow(bit_reader& br, window_writer& ww, const code_view& lit, const code_view& dist,
                        uint32_t& matches) {
  int sym = decode_slow(br, lit);
  if (sym < 0) return false;
  if (sym < static_cast<int>(length_symbol_base)) return ww.literal(static_cast<uint8_t>(sym));
  if (!dist.present) return false;
  matches++;
  uint32_t length = ((static_cast<uint32_t>(sym) - length_symbol_base) << length_extra_bits) +
                    br.bits_slow(length_extra_bits) + 3;
  int t = decode_slow(br, dist);
  if (t < 0) return false;
  uint32_t y = br.bits_slow(distance_extra_bits);
  uint32_t source = (ww.wp - ((static_cast<uint32_t>(t) << distance_extra_bits) + y) - 1) & window_mask;
  return ww.copy(source, length);
}

// Decodes symbols while at least 42 bits are at hand (the longest match). The reader's
// and writer's state is held in locals for the length of the run, since window stores
// may alias anything; for the same reason the next literal/length table entry is taken
// before the current literal is stored.
bool run_fast(bit_reader& br, window_writer& ww, const code_view& lit, const code_view& dist, uint32_t& symbols,
              uint32_t count, uint32_t& matches) {
  uint64_t buf = br.buf;
  uint32_t avail = br.avail, pos = br.pos, taken = br.taken, fetched = br.fetched;
  const uint32_t fill = br.fill;
  const uint8_t* in = br.in;
  uint8_t* const win = ww.win;
  uint32_t wp = ww.wp;
  uint32_t n = symbols;
  const uint16_t* lit_table = lit.table;
  const uint16_t* dist_table = dist.table;
  const uint32_t lit_bits = lit.dc->table_bits;
  const uint32_t dist_bits = dist.present ? dist.dc->table_bits : 1;
  bool ok = true;

  auto peek = [&](uint32_t k) { return static_cast<uint32_t>(buf >> (64 - k)); };
  auto consume = [&](uint32_t k) {
    buf <<= k;
    avail -= k;
    taken += k;
  };
  // Refills the bit buffer with whole words from the next eight buffered bytes, so that
  // more than 48 bits are at hand; false when fewer than eight bytes are buffered (the run
  // ends and bit_reader::fetch takes over).
  auto top_up = [&]() {
    if (avail > 48) return true;
    if (pos + 8 > fill) return false;
    uint64_t v;
    std::memcpy(&v, in + pos, 8);
    v = __builtin_bswap64(v);
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    uint32_t k = (64 - avail) >> 4;
    buf |= (v >> (64 - 16 * k)) << (64 - 16 * k - avail);
    avail += 16 * k;
    fetched += k;
    pos += 2 * k;
    return true;
  };
  auto decode = [&](const uint16_t* table, uint32_t bits, const decode_code& dc) {
    uint32_t e = table[peek(bits)];
    if (e) {
      consume(e & 15);
      return static_cast<int>(e >> 4);
    }
    uint32_t length;
    int sym = decode_long(dc, peek(longest_code), length);
    if (sym >= 0) consume(length);
    return sym;
  };

  if (top_up() && avail >= 42) {
    uint32_t e = lit_table[peek(lit_bits)];
    for (;;) {
      int sym;
      if (e) {
        consume(e & 15);
        sym = static_cast<int>(e >> 4);
      } else {
        uint32_t length;
        sym = decode_long(*lit.dc, peek(longest_code), length);
        if (sym < 0) {
          ok = false;
          break;
        }
        consume(length);
      }
      n++;
      if (sym < static_cast<int>(length_symbol_base)) {
        uint32_t next = lit_table[peek(lit_bits)];  // at least 27 bits remain
        win[wp++] = static_cast<uint8_t>(sym);
        if (wp == window_half) {
          ww.wp = wp;
          ok = ww.deliver_full();
          wp = 0;
          if (!ok) break;
        }
        if (n >= count || !top_up()) break;  // a successful top-up leaves 49 bits or more
        e = next;
        continue;
      }
      if (!dist.present) {
        ok = false;
        break;
      }
      matches++;
      uint32_t length = ((static_cast<uint32_t>(sym) - length_symbol_base) << length_extra_bits) +
                        peek(length_extra_bits) + 3;
      consume(length_extra_bits);
      int t = decode(dist_table, dist_bits, *dist.dc);
      if (t < 0) {
        ok = false;
        break;
      }
      uint32_t source =
          (wp - ((static_cast<uint32_t>(t) << distance_extra_bits) + peek(distance_extra_bits)) - 1) & window_mask;
      consume(distance_extra_bits);
      ww.wp = wp;
      if (wp + length < window_half && source + length <= window_half) {
        ww.copy_fast(source, length, (wp - source) & window_mask);
      } else if (!ww.copy(source, length)) {
        ok = false;
        wp = ww.wp;
        break;
      }
      wp = ww.wp;
      if (n >= count || !top_up()) break;
      e = lit_table[peek(lit_bits)];
    }
  }
  br.buf = buf;
  br.avail = avail;
  br.pos = pos;
  br.taken = taken;
  br.fetched = fetched;
  ww.wp = wp;
  symbols = n;
  return ok;
}

}  // namespace

bool lookup_build(const uint8_t* lengths, uint32_t max_symbol, decode_code& dc,
                  uint16_t* table, int table_bits) {
  std::memset(dc.count, 0, sizeof dc.count);
  for (uint32_t sym = 0; sym <= max_symbol; sym++) dc.count[lengths[sym]]++;
  dc.count[0] = 0;
  uint32_t kraft = 0;
  for (int l = 1; l <= longest_code; l++) kraft += static_cast<uint32_t>(dc.count[l]) << (longest_code - l);
  if (kraft > (1u << longest_code)) return false;

  uint16_t next_index[16];
  uint16_t next_code[16];
  dc.first_code[1] = 0;
  dc.first_index[1] = 0;
  for (int l = 2; l <= longest_code; l++) {
    dc.first_code[l] = static_cast<uint16_t>((dc.first_code[l - 1] + dc.count[l - 1]) * 2);
    dc.first_index[l] = static_cast<uint16_t>(dc.first_index[l - 1] + dc.count[l - 1]);
  }
  std::memcpy(next_index, dc.first_index, sizeof next_index);
  std::memcpy(next_code, dc.first_code, sizeof next_code);

  // A code whose longest length is shorter than the table bits gets a table only that
  // wide: small entries then fill a few dozen places instead of 2,048.
  int longest = 0;
  for (int l = 1; l <= longest_code; l++)
    if (dc.count[l]) longest = l;
  if (longest < table_bits) table_bits = longest > 0 ? longest : 1;
  uint32_t size = 1u << table_bits;
  std::memset(table, 0, size * sizeof table[0]);
  for (uint32_t sym = 0; sym <= max_symbol; sym++) {
    uint32_t l = lengths[sym];
    if (!l) continue;
    dc.symbols[next_index[l]++] = static_cast<uint16_t>(sym);
    uint32_t code = next_code[l]++;
    if (l > static_cast<uint32_t>(table_bits)) continue;
    uint32_t shift = static_cast<uint32_t>(table_bits) - l;
    uint16_t entry = static_cast<uint16_t>((sym << 4) | l);
    for (uint32_t i = code << shift, end = (code + 1) << shift; i < end; i++) table[i] = entry;
  }
  dc.table = table;
  dc.table_bits = static_cast<uint8_t>(table_bits);
  return true;
}

const fixed_decoding_tables& fixed_decoding() {
  // Built once for the process (the fixed codes never change) and only read after that,
  // so every stream on every thread shares them.
  static const fixed_decoding_tables& tables = *[] {
    static fixed_decoding_tables t;
    uint8_t lengths[fixed_lit_max_symbol + 1];
    for (uint32_t sym = 0; sym <= fixed_lit_max_symbol; sym++) lengths[sym] = fixed_lit_length(sym);
    lookup_build(lengths, fixed_lit_max_symbol, t.lit, t.lit_table, lit_lookup_bits);
    uint8_t dist_lengths[fixed_dist_lookup_max + 1] = {};
    for (uint32_t sym = 0; sym < fixed_dist_symbols; sym++) dist_lengths[sym] = fixed_dist_length;
    lookup_build(dist_lengths, fixed_dist_lookup_max, t.dist, t.dist_table, dist_lookup_bits);
    return &t;
  }();
  return tables;
}

uint16_t block_expand(engine_stream& s, uint16_t symbol_count, uint16_t match_count) {
  engine_work& w = s.work;
  int type = in_get_byte(s);
  if (type != block_stored && type != block_fixed && type != block_dynamic) {
    mark_damaged(s, w.write_position);
    return 0;
  }
  if (type == block_stored) return stored_expand(s);

  const decode_code* lit_dc = &fixed_decoding().lit;
  const decode_code* dist_dc = &fixed_decoding().dist;
  bool have_dist = match_count != 0;
  if (type == block_dynamic) {
    int ml = lengths_read(s, lit_places);
    if (ml < 0 || !lookup_build(w.section_lengths, static_cast<uint32_t>(ml), w.lit_decode, w.chain, lit_lookup_bits)) {
      mark_damaged(s, w.write_position);
      return 0;
    }
    lit_dc = &w.lit_decode;
    if (have_dist) {
      int md = lengths_read(s, dist_places);
      if (md < 0 || !lookup_build(w.section_lengths, static_cast<uint32_t>(md), w.dist_decode, w.head, dist_lookup_bits)) {
        mark_damaged(s, w.write_position);
        return 0;
      }
      dist_dc = &w.dist_decode;
    }
  }

  bit_reader br(s);
  br.fetch();
  const code_view lit{lit_dc->table, lit_dc, true};
  const code_view dist{dist_dc->table, dist_dc, have_dist};
  window_writer ww{s, w.window, w.write_position};
  uint32_t symbols = 0, matches = 0;
  bool ok = true;
  while (ok && symbols < symbol_count) {
    ok = run_fast(br, ww, lit, dist, symbols, symbol_count, matches);
    if (!ok || symbols >= symbol_count) break;
    // Near the end of the input buffer, or past the end of the archive: bit by bit.
    if (w.input_overrun > overrun_allowance) {
      ok = false;
      break;
    }
    symbols++;
    ok = symbol_expand_slow(br, ww, lit, dist, matches);
  }
  // A corrupt block may say it has more matches than symbols; the symbol count bounds it.
  br.finish();
  if (!ok) {
    mark_damaged(s, ww.wp);
    return 0;
  }
  w.write_position = static_cast<uint16_t>(ww.wp);
  return static_cast<uint16_t>(ww.wp);
}

void stream_expand(engine_stream& s) {
  engine_work& w = s.work;
  w.write_position = 0;
  w.pending_count = 0;
  s.crc_result = 0;
  for (;;) {
    uint16_t symbol_count = static_cast<uint16_t>(in_get_word(s));
    uint16_t match_count = static_cast<uint16_t>(in_get_word(s));
    if (symbol_count == 0) break;  // the empty final block
    uint16_t r = block_expand(s, symbol_count, match_count);
    if (s.decode_damaged) {
      w.pending_count = w.write_position;
      break;
    }
    if (r == 0 && s.crc_result == s.expected_crc) return;
    // r = 0: the window was just handed over and nothing is pending. (Keeping an older
    // count here would hand stale window bytes over a second time.)
    w.pending_count = r;
    // Trailer: when the bit reader already took its first word, this is the second.
    int t = in_get_word(s);
    if (t != trailer_second_word(false) && t != trailer_second_word(true)) t = in_get_word(s);
    if (t & 0xFF) break;  // the last flag
  }
  // The bytes still in the window are always handed over: a file whose CRC-32 is 0
  // would otherwise match before its last bytes were delivered and lose them.
  if (w.pending_count != 0) window_deliver(s, w.pending_count);
}

void entry_expand(engine_stream& s) {
  engine_work& w = s.work;
  // Decoding writes the window the match finder packs in (its first half, and a few
  // bytes past that in fast copies). The next packed entry must find zeros there once
  // its source ends, as in a fresh stream, so the match finder clears it then.
  w.window_dirty = window_size + window_pad;
  w.head_span = head_span_unknown;  // the heads hold the distance lookup
  crc_update(s, nullptr, 0);
  s.decode_damaged = false;
  w.input_overrun = 0;
  w.input_ended = false;
  // Nothing is decoded under a wrong password; flagged, so an entry whose CRC-32 is 0
  // cannot pass for good.
  if (!password_check(s)) {
    s.decode_damaged = true;
    return;
  }
  stream_expand(s);
}
