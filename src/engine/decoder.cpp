// Decoder: rebuilds each block's codes and turns the coded stream of one entry back
// into its bytes, through a 32,768-byte circular window handed over as it fills.
//
// The circular window is kept unrolled: each round is written at window_half in the
// work area with a copy of the round before it below, so a match's source is always
// `distance` bytes back in memory and reads what a byte-at-a-time copy in the circular
// window reads, for every distance of 1 to 32,768.
//
// Codes are decoded through a table indexed by the next 11 (or 10) bits, with a
// canonical walk for longer codes; for every decodable code this recognises the same
// symbols as reading one bit at a time. A corrupt stream stops the decoder (the entry
// then fails its CRC-32): bad block types, refused sections, over-subscribed codes,
// unknown codes, reads far past the archive's end and failed hand-overs.
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  const uint32_t* table;  // primary table of dc->table_bits (at most lit_lookup_bits or dist_lookup_bits)
  const decode_code* dc;
  bool present;
};

// A table entry holds a symbol's whole decode, so that one lookup and one shift take it:
//   bits 0-4    bits taken: the code's length, plus its extra bits for lengths and distances
//   bit 15      literal: bits 16-23 hold the byte
//   bits 16-31  literal byte, match length base or distance base: the extra bits (3 or 8),
//               the last of the bits taken, are added to it
// Rotating the bit buffer left by the bits taken brings the extra bits to its bottom, so
// they come out with one rotate and a mask, the same for every code length.
// An entry of 0 is a code longer than the table, no code at all, or a length symbol
// beyond 287 (lengths past 258, only in damaged streams): the slow path decides.
constexpr uint32_t entry_take_mask = 31;
constexpr uint32_t entry_literal = 1u << 15;
constexpr uint32_t entry_value_shift = 16;
constexpr uint32_t full_width_symbols = 1024;
// Blocks of this many symbols and more get tables of the full width, so that they go
// through the main loop; below it a block fills only a few dozen places.
constexpr uint32_t wide_table_symbols = 128;
constexpr uint32_t max_fast_length_symbol = length_symbol_base + ((258 - 3) >> length_extra_bits);

// The canonical walk over the code lengths from `shortest` on, for the next 15 bits.
int decode_canonical(const decode_code& dc, uint32_t bits15, uint32_t& length, int shortest) {
  for (int l = shortest; l <= longest_code; l++) {
    uint32_t code = bits15 >> (longest_code - l);
    uint32_t offset = code - dc.first_code[l];
    if (offset < dc.count[l]) {
      length = static_cast<uint32_t>(l);
      return dc.symbols[dc.first_index[l] + offset];
    }
  }
  return -1;
}

// A code longer than the primary table.
int decode_long(const decode_code& dc, uint32_t bits15, uint32_t& length) {
  return decode_canonical(dc, bits15, length, dc.table_bits + 1);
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

// Pieces of 8 bytes from `p` to `d` while d is below `end`; p at least 8 behind d.
[[gnu::always_inline]] inline void copy_in_eights(uint8_t* d, const uint8_t* p, const uint8_t* end) {
  while (d < end) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    std::memcpy(d, &v, 8);
    d += 8;
    p += 8;
  }
}

// Copies a match from `distance` (at most 32,768) bytes back: in this round or in the
// copy of the round before, below it. The first 40 bytes, then pieces of 8 while the
// match goes on. Up to 37 bytes past the match are written: bytes of the round yet to be
// decoded, rewritten before anything reads them, or the work area's pad past the round.
[[gnu::always_inline]] inline void copy_behind(uint8_t* d, uint32_t distance, uint32_t length) {
  const uint8_t* p = d - distance;
  uint8_t* const end = d + length;
  if (distance >= 16) {
    // The first 40 bytes without a test: most matches are no longer. Two pieces of 16
    // and one of 8, each read after the one before it was written.
    uint8_t v[16];
    std::memcpy(v, p, 16);
    std::memcpy(d, v, 16);
    std::memcpy(v, p + 16, 16);
    std::memcpy(d + 16, v, 16);
    uint64_t w;
    std::memcpy(&w, p + 32, 8);
    std::memcpy(d + 32, &w, 8);
    copy_in_eights(d + 40, p + 40, end);
  } else if (distance >= 8) {
    // As above in pieces of 8: a piece of 16 would read bytes it has yet to write.
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
      uint64_t v;
      std::memcpy(&v, p + 8 * i, 8);
      std::memcpy(d + 8 * i, &v, 8);
    }
    copy_in_eights(d + 40, p + 40, end);
  } else if (distance == 1) {
    uint64_t v = 0x0101010101010101ull * *p;
    do {
      std::memcpy(d, &v, 8);
      d += 8;
    } while (d < end);
  } else {
    // A short period: after the first e - distance bytes, where e is the smallest
    // multiple of the distance of at least 8, every byte equals the one e back.
    uint32_t e = distance;
    while (e < 8) e += distance;
    uint32_t head = e - distance;
    if (length <= head + 8) {
      while (d < end) *d++ = *p++;
      return;
    }
    for (uint32_t i = 0; i < head; i++) *d++ = *p++;
    copy_in_eights(d, d - e, end);
  }
}

// Hands the full round over and makes it the round before the next.
bool round_deliver(engine_stream& s) {
  if (window_deliver(s, window_half) != 0) return false;
  uint8_t* round = round_start(s.work);
  std::memcpy(round - window_half, round, window_half);
  return true;
}

struct window_writer {
  engine_stream& s;
  uint8_t* win;  // round_start
  uint32_t wp;

  bool deliver_full() {
    wp = 0;
    return round_deliver(s);
  }
  bool literal(uint8_t b) {
    win[wp++] = b;
    return wp != window_half || deliver_full();
  }
  // Copies length bytes from `distance` back, exactly as a byte-at-a-time copy in the
  // circular window would: the distance is taken modulo the window (32,768 back is the
  // byte's own value from the round before, which a damaged stream's larger distances
  // also reach).
  bool copy(uint32_t distance, uint32_t length) {
    distance = ((distance - 1) & window_mask) + 1;
    if (wp + length < window_half) {
      copy_behind(win + wp, distance, length);
      wp += length;
      return true;
    }
    while (length--) {
      win[wp] = *(win + wp - distance);
      if (++wp == window_half && !deliver_full()) return false;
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
  uint8_t* const round = round_start(w);
  while (n > 0) {
    if (s.input_position < s.input_fill) {
      uint32_t chunk = s.input_fill - s.input_position;
      if (chunk > n) chunk = n;
      if (chunk > window_half - wp) chunk = window_half - wp;
      std::memcpy(round + wp, w.input_buffer + s.input_position, chunk);
      s.input_position = static_cast<uint16_t>(s.input_position + chunk);
      wp += chunk;
      n -= chunk;
    } else {
      int b = in_get_byte(s);
      if (b < 0) {
        mark_damaged(s, wp);
        return 0;
      }
      round[wp++] = static_cast<uint8_t>(b);
      n--;
    }
    if (wp == window_half) {
      wp = 0;
      if (!round_deliver(s)) {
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
bool symbol_expand_slow(bit_reader& br, window_writer& ww, const code_view& lit, const code_view& dist) {
  int sym = decode_slow(br, lit);
  if (sym < 0) return false;
  if (sym < static_cast<int>(length_symbol_base)) return ww.literal(static_cast<uint8_t>(sym));
  if (!dist.present) return false;
  uint32_t length = ((static_cast<uint32_t>(sym) - length_symbol_base) << length_extra_bits) +
                    br.bits_slow(length_extra_bits) + 3;
  int t = decode_slow(br, dist);
  if (t < 0) return false;
  uint32_t y = br.bits_slow(distance_extra_bits);
  return ww.copy((static_cast<uint32_t>(t) << distance_extra_bits) + y + 1, length);
}

// The block's bit words with the two bytes of each swapped, so that its bits read as
// one big-endian byte stream: loading eight bytes and one byte swap give 64 bits in
// order. Made ahead of the reader, as far as the block can read within the buffer's
// whole words, so that the main loop runs on to the end of what was read rather than
// returning every few kilobytes; into the distance buffer (unused while unpacking), from
// the word at `base`; a refill of the input buffer starts it afresh.
struct swapped_input {
  uint8_t* bytes;          // same indices as the input buffer
  uint32_t base = 0;       // the first swapped word's position
  uint32_t end = 0;        // swapped up to here (base + an even count)
  uint32_t generation = 0; // the input's bytes_read when made: a refill changes it
  bool valid = false;

  // Swaps the words from pos on to at least pos + want bytes and on as far as `ahead`
  // more (what the block's symbols can still take), within the buffer's whole words;
  // returns the end of what may be read (whole words only).
  uint32_t prepare(const engine_stream& s, uint32_t pos, uint32_t want, uint32_t ahead) {
    const uint8_t* in = s.work.input_buffer;
    uint32_t fill = s.input_fill;
    if (!valid || generation != s.bytes_read || ((pos - base) & 1) || pos < base || pos > end) {
      valid = true;
      generation = s.bytes_read;
      base = end = pos;
    }
    uint32_t whole = fill < base ? base : base + ((fill - base) & ~1u);
    if (end < pos + want && end < whole) {
      uint32_t to = end + ((pos + want + ahead - end + 1) & ~1u);
      if (to > whole) to = whole;
      // Eight words at a time (four without SSE2); the last step may swap a few bytes
      // past `to`, which stay unread (the input buffer's spare room covers the bytes
      // read for them).
#ifdef __SSE2__
      for (uint32_t i = end; i < to; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), v);
      }
#else
      for (uint32_t i = end; i < to; i += 8) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
        std::memcpy(bytes + i, &v, 8);
      }
#endif
      end = to;
    }
    return end;
  }
};

// Symbols through the tables, with the reader's and writer's state held in locals (window
// stores may alias anything). The bit buffer is topped up from eight swapped bytes:
// `buf` then holds 56 to 63 bits, and below them the first bits of the next byte, which
// the next top-up ORs in again unchanged.
struct table_run {
  uint64_t buf;
  uint32_t avail;
  uint32_t pos;        // next byte of the swapped input to load
  const uint8_t* sw;   // swapped input
  uint8_t* win;
  uint32_t wp;

  uint32_t peek(uint32_t k) const { return static_cast<uint32_t>(buf >> (64 - k)); }
  void consume(uint32_t k) {
    buf <<= k;
    avail -= k;
  }
  // The extra bits (`mask`) ending the `take` bits at the top, brought down by a rotate.
  uint32_t extra_of(uint32_t take, uint32_t mask) const {
    return static_cast<uint32_t>(std::rotl(buf, static_cast<int>(take))) & mask;
  }
  // Takes the bits of a table entry; its bit 5 is clear, so the shift needs no mask.
  void consume_entry(uint32_t e) {
    buf <<= (e & 63);
    avail -= e & entry_take_mask;
  }
  // Needs eight readable bytes at pos.
  void top_up() {
    uint64_t v;
    std::memcpy(&v, sw + pos, 8);
    buf |= __builtin_bswap64(v) >> avail;
    pos += (63 - avail) >> 3;
    avail |= 56;
  }
  // The distance of a match; -1 when its code is unknown. Takes at most 23 bits.
  int64_t distance(const code_view& dist) {
    uint32_t e = dist.table[peek(dist.dc->table_bits)];
    if (e != 0) {
      uint32_t d = (e >> entry_value_shift) + extra_of(e & entry_take_mask, 0xFF);
      consume_entry(e);
      return d;
    }
    uint32_t length;
    int t = decode_long(*dist.dc, peek(longest_code), length);
    if (t < 0) return -1;
    consume(length);
    uint32_t d = (static_cast<uint32_t>(t) << distance_extra_bits) + peek(distance_extra_bits) + 1;
    consume(distance_extra_bits);
    return d;
  }
};

// The slow entry: the canonical walk for a long code, the damaged cases. Gives the match
// length (0 for a literal, whose byte goes to `literal`), or -1 for an unknown code.
int64_t long_symbol(table_run& r, const code_view& lit, uint8_t& literal) {
  uint32_t length;
  int sym = decode_long(*lit.dc, r.peek(longest_code), length);
  // A short code has an empty entry when its symbol is beyond 287.
  if (sym < 0) sym = decode_canonical(*lit.dc, r.peek(longest_code), length, 1);
  if (sym < 0) return -1;
  r.consume(length);
  if (sym < static_cast<int>(length_symbol_base)) {
    literal = static_cast<uint8_t>(sym);
    return 0;
  }
  uint32_t l = ((static_cast<uint32_t>(sym) - length_symbol_base) << length_extra_bits) + r.peek(length_extra_bits) + 3;
  r.consume(length_extra_bits);
  return l;
}

// The match length of a length entry (nonzero, not a literal), taking its bits.
inline uint32_t entry_length(table_run& r, uint32_t e) {
  uint32_t l = (e >> entry_value_shift) + r.extra_of(e & entry_take_mask, 7);
  r.consume_entry(e);
  return l;
}

enum run_end : uint8_t { run_go_on, run_damaged };

constexpr uint32_t last_round_wp = window_half - 1 - 2 - 258;

// Whether run_fast may decode a round from this state: three symbols left in the block,
// room in the window for two literals and the longest match, 15 readable bytes for two
// top-ups, and tables of the full width.
bool round_possible(const table_run& r, uint32_t symbols, uint32_t count, uint32_t readable,
                    const code_view& lit, const code_view& dist) {
  return symbols + 3 <= count && r.pos + 15 <= readable && r.wp <= last_round_wp &&
         lit.dc->table_bits == lit_lookup_bits && dist.dc->table_bits == dist_lookup_bits;
}

// At most the bits of one symbol: a length code, its extra bits and the distance.
constexpr uint32_t symbol_bits = 41;

// Whether symbol_expand_table may run: the bits are at hand, or a top-up can fetch them.
bool symbol_at_hand(const table_run& r, uint32_t readable) { return r.avail >= symbol_bits || r.pos + 8 <= readable; }

// One symbol through the tables, with every check: near the window's end, the block's
// last symbols.
[[gnu::always_inline]] inline bool symbol_expand_table(table_run& r, window_writer& ww, const code_view& lit, const code_view& dist) {
  if (r.avail < symbol_bits) r.top_up();
  uint32_t e = lit.table[r.peek(lit.dc->table_bits)];
  uint32_t length;
  if (e & entry_literal) {
    r.consume_entry(e);
    ww.wp = r.wp;
    bool ok = ww.literal(static_cast<uint8_t>(e >> entry_value_shift));
    r.wp = ww.wp;
    return ok;
  }
  if (e != 0) {
    length = entry_length(r, e);
  } else {
    uint8_t byte;
    int64_t l = long_symbol(r, lit, byte);
    if (l < 0) return false;
    if (l == 0) {
      ww.wp = r.wp;
      bool ok = ww.literal(byte);
      r.wp = ww.wp;
      return ok;
    }
    length = static_cast<uint32_t>(l);
  }
  if (!dist.present) return false;
  int64_t distance = r.distance(dist);
  if (distance < 0) return false;
  ww.wp = r.wp;
  bool ok = ww.copy(static_cast<uint32_t>(distance), length);
  r.wp = ww.wp;
  return ok;
}

// One symbol with every check, out of line: the main loop's rare cases (a code longer
// than the table, a length past 258).
[[gnu::noinline]] bool symbol_expand_rare(table_run& r, window_writer& ww, const code_view& lit, const code_view& dist) {
  return symbol_expand_table(r, ww, lit, dist);
}

// The main loop: while the block has three symbols left, the window room for two
// literals and the longest match (so no hand-over falls inside), and the swapped input
// 15 bytes for two top-ups. A round decodes up to three literals, or up to two literals
// and a match; a top-up leaves 56 bits, enough for a literal and a match (15 + 41).
//
// The state lives in locals: the input and window as pointers, and the count of bits in
// the buffer only in its low 8 bits (an entry is subtracted whole: its bits 5-7 are
// clear, so those 8 bits stay exact), which saves a mask on every symbol.
//
// With `lazy`, the loop also follows the count of bits a reader topping up only when
// fewer than 41 are left (symbol_expand_table's, run_narrow's) would hold, and leaves
// with that reader's state: a block whose codes would fit narrow tables then ends its
// pass over the swapped input at the symbol that reader ends it, so a damaged stream
// stops at the same place whichever loop decodes the block.
template <bool lazy>
[[gnu::always_inline]] inline run_end run_fast(table_run& io, window_writer& ww, const code_view& lit, const code_view& dist,
                 uint32_t& symbols, uint32_t count, uint32_t readable) {
  if (!round_possible(io, symbols, count, readable, lit, dist)) return run_go_on;
  const uint32_t last_round_symbol = count - 3;
  const uint8_t* const in_last = io.sw + (readable - 15);
  uint8_t* const win = io.win;
  uint8_t* const out_last = win + last_round_wp;
  const uint32_t* const lit_table = lit.table;
  constexpr uint32_t lit_bits = lit_lookup_bits;
  // The distance table follows the literal table, so one register addresses both.
  // Without a distance code the entries there are empty, so a length goes to the slow
  // path, which refuses it.
  const uint32_t* const dist_table = lit_table + (1u << lit_lookup_bits);
  assert(!dist.present || dist.table == dist_table);
  constexpr uint32_t dist_bits = dist_lookup_bits;
  const bool have_dist = dist.present;

  uint64_t buf = io.buf;
  uint32_t avail = io.avail;
  const uint8_t* in = io.sw + io.pos;
  uint8_t* out = win + io.wp;
  uint32_t n = symbols;
  run_end end = run_go_on;
  uint32_t lazy_avail = io.avail;  // low 8 bits exact, as avail

  auto peek = [&](uint32_t k) { return static_cast<uint32_t>(buf >> (64 - k)); };
  auto consume = [&](uint32_t e) {
    buf <<= (e & 63);
    avail -= e;
  };
  // The extra bits ending an entry's bits (see extra_of).
  auto extra = [&](uint32_t e, uint32_t mask) { return static_cast<uint32_t>(std::rotl(buf, static_cast<int>(e & 63))) & mask; };
  auto top_up = [&] {
    uint64_t v;
    std::memcpy(&v, in, 8);
    buf |= __builtin_bswap64(v) >> (avail & 63);
    in += ((63 - avail) >> 3) & 7;
    avail |= 56;
  };
  // The rare paths work on a table_run of the same state.
  auto to_run = [&] {
    return table_run{buf, avail & 0xFF, static_cast<uint32_t>(in - io.sw), io.sw, win,
                     static_cast<uint32_t>(out - win)};
  };
  auto from_run = [&](const table_run& t) {
    buf = t.buf;
    avail = t.avail;
    in = io.sw + t.pos;
    out = win + t.wp;
  };
  // The lazy reader at a symbol's start: topped up when fewer than 41 bits are left.
  auto lazy_start = [&] {
    if constexpr (lazy)
      if ((lazy_avail & 0xFF) < symbol_bits) lazy_avail |= 56;
  };
  auto lazy_take = [&](uint32_t e) {
    if constexpr (lazy) lazy_avail -= e;
  };
  auto bits_taken = [&] { return 8 * static_cast<uint32_t>(in - io.sw) - (avail & 0xFF); };

  top_up();
  uint32_t e = lit_table[peek(lit_bits)];
  while (n <= last_round_symbol && in <= in_last && out <= out_last) {
    // After two literals the round's second top-up waits until the distance's entry is
    // being loaded, off the path from one lookup to the next. Where a top-up falls within
    // a round changes nothing: its state (bits, position) follows from the bits taken.
    bool late_top_up = false;
    lazy_start();
    if (e & entry_literal) {
      consume(e);
      lazy_take(e);
      *out++ = static_cast<uint8_t>(e >> entry_value_shift);
      n++;
      e = lit_table[peek(lit_bits)];  // 41 bits or more remain
      lazy_start();
      if (e & entry_literal) {
        consume(e);
        lazy_take(e);
        *out++ = static_cast<uint8_t>(e >> entry_value_shift);
        n++;
        e = lit_table[peek(lit_bits)];  // 26 bits or more remain
        lazy_start();
        if (e & entry_literal) {
          consume(e);
          lazy_take(e);
          *out++ = static_cast<uint8_t>(e >> entry_value_shift);
          n++;
          // 23 bits or more remain, so the next entry is the same looked up before the
          // top-up: its load then overlaps the top-up's instead of waiting for them.
          e = lit_table[peek(lit_bits)];
          top_up();
          continue;
        }
        late_top_up = true;
      }
    }
    // A length (or a long code): 41 bits or more remain, or 34 after two literals, enough
    // for a length and a distance of the table (the slow path tops up for itself).
    n++;
    if (e == 0) {
      table_run t = to_run();
      const uint32_t taken0 = bits_taken();
      bool ok = symbol_expand_rare(t, ww, lit, dist);
      from_run(t);
      lazy_take(bits_taken() - taken0);
      if (!ok) {
        end = run_damaged;
        break;
      }
      top_up();
      e = lit_table[peek(lit_bits)];
      continue;
    }
    // At most 258: the entries stop at the last length symbol of the format's lengths.
    uint32_t length = (e >> entry_value_shift) + extra(e, 7);
    consume(e);
    lazy_take(e);
    uint32_t distance;
    uint32_t de = dist_table[peek(dist_bits)];  // 20 bits or more remain
    if (late_top_up) top_up();
    if (de != 0) {
      distance = (de >> entry_value_shift) + extra(de, 0xFF);
      consume(de);
      lazy_take(de);
      // At most a literal, a length and a distance of the table were taken since the
      // last top-up (11 + 14 + 18 bits), so 13 or more remain: as after three literals,
      // the next entry is looked up before the top-up.
      e = lit_table[peek(lit_bits)];
      top_up();
    } else {
      if (!have_dist) {
        end = run_damaged;
        break;
      }
      table_run t = to_run();
      const uint32_t taken0 = bits_taken();
      int64_t d = t.distance(dist);
      from_run(t);
      lazy_take(bits_taken() - taken0);
      if (d < 0) {
        end = run_damaged;
        break;
      }
      distance = static_cast<uint32_t>(d);
      top_up();  // a long distance code may have left fewer than 11 bits
      e = lit_table[peek(lit_bits)];
    }
    // Larger distances come only from damaged streams.
    if (distance <= window_half) {
      copy_behind(out, distance, length);
      out += length;
    } else {
      ww.wp = static_cast<uint32_t>(out - win);
      bool ok = ww.copy(distance, length);
      out = win + ww.wp;
      if (!ok) {
        end = run_damaged;
        break;
      }
    }
  }
  io = to_run();
  // Every round ends with a top-up, so the lazy reader holds no more bits than this
  // state (the two counts agree in their last three bits): the same buffer, fewer of its
  // bits counted, the position as many bytes back.
  if constexpr (lazy) {
    if (end == run_go_on) {
      const uint32_t l = lazy_avail & 0xFF;
      io.pos -= (io.avail - l) >> 3;
      io.avail = l;
    }
  }
  symbols = n;
  return end;
}

// The symbols of a block with narrow tables (too short for the main loop), one at a time
// exactly as symbol_expand_table takes them (a top-up whenever fewer than 41 bits are
// left), but without its window tests while the window has room for the longest match.
// As in run_fast the state lives in locals, which window stores cannot force back to
// memory; the rare paths get it in `r`.
[[gnu::always_inline]] inline bool run_narrow(table_run& r, window_writer& ww, const code_view& lit, const code_view& dist, uint32_t& symbols,
                uint32_t count, uint32_t readable) {
  const uint32_t lit_shift = 64 - lit.dc->table_bits;
  const uint32_t dist_shift = 64 - dist.dc->table_bits;
  const uint32_t* const lit_table = lit.table;
  const uint32_t* const dist_table = dist.table;
  const bool have_dist = dist.present;
  const uint8_t* const sw = r.sw;
  uint8_t* const win = r.win;
  uint64_t buf = r.buf;
  uint32_t avail = r.avail;
  uint32_t pos = r.pos;
  uint32_t wp = r.wp;
  uint32_t n = symbols;
  bool ok = true;

  auto save = [&] {
    r.buf = buf;
    r.avail = avail;
    r.pos = pos;
    r.wp = wp;
  };
  auto load = [&] {
    buf = r.buf;
    avail = r.avail;
    pos = r.pos;
    wp = r.wp;
  };
  auto consume_entry = [&](uint32_t e) {
    buf <<= (e & 63);
    avail -= e & entry_take_mask;
  };
  // One symbol through symbol_expand_rare, on the state in `r`.
  auto rare = [&] {
    save();
    ok = symbol_expand_rare(r, ww, lit, dist);
    load();
    return ok;
  };

  while (n < count && (avail >= symbol_bits || pos + 8 <= readable)) {
    n++;
    if (wp > last_round_wp) {
      if (!rare()) break;  // near the hand-over
      continue;
    }
    if (avail < symbol_bits) {
      uint64_t v;
      std::memcpy(&v, sw + pos, 8);
      buf |= __builtin_bswap64(v) >> avail;
      pos += (63 - avail) >> 3;
      avail |= 56;
    }
    uint32_t e = lit_table[buf >> lit_shift];
    if (e & entry_literal) {
      consume_entry(e);
      win[wp++] = static_cast<uint8_t>(e >> entry_value_shift);
      continue;
    }
    if (e == 0) {
      if (!rare()) break;  // a long code
      continue;
    }
    uint32_t length = (e >> entry_value_shift) + (static_cast<uint32_t>(std::rotl(buf, static_cast<int>(e & entry_take_mask))) & 7);
    consume_entry(e);
    if (!have_dist) {
      ok = false;
      break;
    }
    uint32_t distance;
    uint32_t de = dist_table[buf >> dist_shift];
    if (de != 0) {
      distance = (de >> entry_value_shift) + (static_cast<uint32_t>(std::rotl(buf, static_cast<int>(de & entry_take_mask))) & 0xFF);
      consume_entry(de);
    } else {
      save();
      int64_t d = r.distance(dist);
      load();
      if (d < 0) {
        ok = false;
        break;
      }
      distance = static_cast<uint32_t>(d);
    }
    if (distance <= window_half) {
      copy_behind(win + wp, distance, length);
      wp += length;
    } else {
      ww.wp = wp;
      ok = ww.copy(distance, length);
      wp = ww.wp;
      if (!ok) break;
    }
  }
  save();
  symbols = n;
  return ok;
}

// The symbols of a block whose codes are shorter than the tables, in rounds of the main
// loop where they fit and one at a time elsewhere, all taken as a reader topping up only
// when fewer than 41 bits are left would take them: such a block then meets the end of
// the readable bytes at the same symbol however its symbols were decoded.
[[gnu::always_inline]] inline bool run_lazy(table_run& r, window_writer& ww, const code_view& lit, const code_view& dist, uint32_t& symbols,
              uint32_t count, uint32_t readable) {
  while (symbols < count && symbol_at_hand(r, readable)) {
    const uint32_t before = symbols;
    if (run_fast<true>(r, ww, lit, dist, symbols, count, readable) == run_damaged) return false;
    // A round may have fitted the lazy reader's state but not the main loop's own, which
    // tops up first: one symbol then, so that every pass takes one.
    if (symbols == before && symbols < count && symbol_at_hand(r, readable)) {
      symbols++;
      if (!symbol_expand_table(r, ww, lit, dist)) return false;
    }
    while (symbols < count && symbol_at_hand(r, readable) && !round_possible(r, symbols, count, readable, lit, dist)) {
      symbols++;
      if (!symbol_expand_table(r, ww, lit, dist)) return false;
    }
  }
  return true;
}

// Decodes the block's symbols: through the tables while the input buffer holds enough
// whole words, a bit at a time at its end (where a word may need a refill) and past it.
// `lazy` blocks go through run_lazy. Inlined, with the loops it calls, into each build
// of the loops below.
[[gnu::always_inline]] inline bool symbols_expand_body(bit_reader& br, window_writer& ww, const code_view& lit,
                                                       const code_view& dist, uint32_t count, bool lazy) {
  engine_work& w = br.s.work;
  swapped_input sw{reinterpret_cast<uint8_t*>(w.distance_buffer)};
  uint32_t symbols = 0;
  while (symbols < count) {
    // As far ahead as the block's remaining symbols could read: a long block's swap
    // covers the rest of the buffer at once, many short blocks swap only their own.
    const uint32_t ahead = (count - symbols) * (symbol_bits / 8 + 1);
    uint32_t readable = br.pos + 8 <= br.fill ? sw.prepare(br.s, br.pos, 8 + 15, ahead) : 0;
    if (readable >= br.pos + 8) {
      // From the word-by-word reader's state: its word at pos - 2 is partly taken.
      table_run r{br.buf, br.avail, br.pos, sw.bytes, ww.win, ww.wp};
      uint32_t avail0 = r.avail, pos0 = r.pos;
      bool ok;
      if (lazy) {
        ok = run_lazy(r, ww, lit, dist, symbols, count, readable);
      } else {
        ok = run_fast<false>(r, ww, lit, dist, symbols, count, readable) != run_damaged;
        if (ok && (lit.dc->table_bits != lit_lookup_bits || dist.dc->table_bits != dist_lookup_bits))
          ok = run_narrow(r, ww, lit, dist, symbols, count, readable);
        // Symbol by symbol until a round fits again (past the window's hand-over) or the
        // readable bytes run out (more are swapped, or the buffer ends).
        while (ok && symbols < count && symbol_at_hand(r, readable) &&
               !round_possible(r, symbols, count, readable, lit, dist)) {
          symbols++;
          ok = symbol_expand_table(r, ww, lit, dist);
        }
      }
      // Back to the word-by-word reader as the format's reader stands: the word holding
      // the next bit fetched, the bits before that bit taken. That word is the reader's
      // own (which may have begun in the previous fill) or one of this buffer's.
      uint32_t taken_now = 8 * (r.pos - pos0) + avail0 - r.avail;
      uint32_t taken = br.taken + taken_now;
      uint32_t fetched = taken / 16 + 1;
      if (fetched == br.fetched) {
        br.buf <<= taken_now;
      } else {
        br.pos += 2 * (fetched - br.fetched);
        uint64_t word = static_cast<uint64_t>(br.in[br.pos - 2] | (br.in[br.pos - 1] << 8));
        br.buf = word << (48 + taken % 16);
      }
      br.fetched = fetched;
      br.taken = taken;
      br.avail = 16 - taken % 16;
      ww.wp = r.wp;
      if (!ok) return false;
      continue;
    }
    // Near the end of the input buffer, or past the end of the archive: bit by bit.
    if (w.input_overrun > overrun_allowance) return false;
    symbols++;
    if (!symbol_expand_slow(br, ww, lit, dist)) return false;
  }
  return true;
}

std::atomic<bool> portable_loops_forced{false};

// The symbol loops are built twice: for any x86-64, and for processors of the x86-64-v3
// level, whose shifts by any register (BMI2) and byte-swapping loads (MOVBE) the loops'
// bit buffer is made of; decoding takes the second where the processor has it. (Clang's
// feature test cannot ask for MOVBE, so its builds keep the first.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target("arch=x86-64-v3")]] bool symbols_expand_v3(bit_reader& br, window_writer& ww, const code_view& lit,
                                                         const code_view& dist, uint32_t count, bool lazy) {
  return symbols_expand_body(br, ww, lit, dist, count, lazy);
}

bool v3_loops_usable() {
  static const bool usable = __builtin_cpu_supports("x86-64-v3");
  return usable && !portable_loops_forced.load(std::memory_order_relaxed);
}
#endif

bool symbols_expand(bit_reader& br, window_writer& ww, const code_view& lit, const code_view& dist, uint32_t count,
                    bool lazy) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (v3_loops_usable()) return symbols_expand_v3(br, ww, lit, dist, count, lazy);
#endif
  return symbols_expand_body(br, ww, lit, dist, count, lazy);
}

}  // namespace

bool decoder_portable_loops(bool forced) { return portable_loops_forced.exchange(forced); }

namespace {

// The entries of one code of `length` bits for `sym`: `span` places from `first`.
void entries_fill(uint32_t* table, uint32_t first, uint32_t span, uint32_t sym, uint32_t length, lookup_kind kind) {
  uint32_t entry = 0;
  if (kind == lookup_dist) {
    uint32_t base = (sym << distance_extra_bits) + 1;
    entry = (base << entry_value_shift) | (length + distance_extra_bits);
  } else if (sym < length_symbol_base) {
    entry = (sym << entry_value_shift) | entry_literal | length;
  } else if (sym <= max_fast_length_symbol) {
    uint32_t base = ((sym - length_symbol_base) << length_extra_bits) + 3;
    entry = (base << entry_value_shift) | (length + length_extra_bits);
  }
  if (span < 4) {
    for (uint32_t i = 0; i < span; i++) table[first + i] = entry;
    return;
  }
  // Four places a store, two stores a step from eight places on (span is a power of two).
  const uint32_t four[4] = {entry, entry, entry, entry};
  if (span == 4) {
    std::memcpy(table + first, four, sizeof four);
    return;
  }
  for (uint32_t i = 0; i < span; i += 8) {
    std::memcpy(table + first + i, four, sizeof four);
    std::memcpy(table + first + i + 4, four, sizeof four);
  }
}

}  // namespace

bool lookup_build(const uint8_t* lengths, uint32_t max_symbol, decode_code& dc,
                  uint32_t* table, int table_bits, lookup_kind kind, bool full_width) {
  // Four interleaved counts, so that runs of equal lengths do not wait on one counter.
  uint16_t counts[4][16] = {};
  uint32_t i = 0;
  for (; i + 4 <= max_symbol + 1; i += 4) {
    counts[0][lengths[i]]++;
    counts[1][lengths[i + 1]]++;
    counts[2][lengths[i + 2]]++;
    counts[3][lengths[i + 3]]++;
  }
  for (; i <= max_symbol; i++) counts[0][lengths[i]]++;
  for (int l = 0; l < 16; l++) dc.count[l] = static_cast<uint16_t>(counts[0][l] + counts[1][l] + counts[2][l] + counts[3][l]);
  dc.count[0] = 0;
  uint32_t kraft = 0;
  for (int l = 1; l <= longest_code; l++) kraft += static_cast<uint32_t>(dc.count[l]) << (longest_code - l);
  if (kraft > (1u << longest_code)) return false;

  uint16_t next_index[16];
  dc.first_code[1] = 0;
  dc.first_index[1] = 0;
  for (int l = 2; l <= longest_code; l++) {
    dc.first_code[l] = static_cast<uint16_t>((dc.first_code[l - 1] + dc.count[l - 1]) * 2);
    dc.first_index[l] = static_cast<uint16_t>(dc.first_index[l - 1] + dc.count[l - 1]);
  }
  std::memcpy(next_index, dc.first_index, sizeof next_index);
  for (uint32_t sym = 0; sym <= max_symbol; sym++)
    if (lengths[sym]) dc.symbols[next_index[lengths[sym]]++] = static_cast<uint16_t>(sym);

  // Unless asked for the full width, a code whose longest length is shorter than the
  // table bits gets a table only that wide: small entries then fill a few dozen places
  // instead of 2,048.
  int longest = 0;
  for (int l = 1; l <= longest_code; l++)
    if (dc.count[l]) longest = l;
  if (!full_width && longest < table_bits) table_bits = longest > 0 ? longest : 1;
  const uint32_t bits = static_cast<uint32_t>(table_bits);
  // A complete code fills every place: with a code of at most `bits` bits, or as the
  // first bits of longer codes (set to 0 below); only an incomplete one is cleared first.
  if (kraft != (1u << longest_code)) std::memset(table, 0, (1u << bits) * sizeof table[0]);
  // The codes of one length are consecutive values, in the order of their symbols, so
  // each length fills one run of places.
  for (uint32_t l = 1; l <= static_cast<uint32_t>(longest_code); l++) {
    const uint32_t first = dc.first_code[l], n = dc.count[l];
    if (n == 0) continue;
    const uint16_t* syms = dc.symbols + dc.first_index[l];
    if (l <= bits) {
      const uint32_t shift = bits - l;
      for (uint32_t k = 0; k < n; k++) entries_fill(table, (first + k) << shift, 1u << shift, syms[k], l, kind);
    } else {
      for (uint32_t p = first >> (l - bits); p <= (first + n - 1) >> (l - bits); p++) table[p] = 0;
    }
  }
  dc.table = table;
  dc.table_bits = static_cast<uint8_t>(table_bits);
  return true;
}

namespace {

// Whether the code has a code of `bits` bits or longer.
bool code_reaches(const decode_code& dc, int bits) {
  for (int l = bits; l <= longest_code; l++)
    if (dc.count[l]) return true;
  return false;
}

}  // namespace

const fixed_decoding_tables& fixed_decoding() {
  // Built once for the process (the fixed codes never change) and only read after that,
  // so every stream on every thread shares them.
  static const fixed_decoding_tables& tables = *[] {
    static fixed_decoding_tables t;
    uint8_t lengths[fixed_lit_max_symbol + 1];
    for (uint32_t sym = 0; sym <= fixed_lit_max_symbol; sym++) lengths[sym] = fixed_lit_length(sym);
    lookup_build(lengths, fixed_lit_max_symbol, t.lit, t.lit_table, lit_lookup_bits, lookup_lit, true);
    uint8_t dist_lengths[fixed_dist_lookup_max + 1] = {};
    for (uint32_t sym = 0; sym < fixed_dist_symbols; sym++) dist_lengths[sym] = fixed_dist_length;
    lookup_build(dist_lengths, fixed_dist_lookup_max, t.dist, t.dist_table, dist_lookup_bits, lookup_dist, true);
    std::memcpy(t.lit_alone, t.lit_table, sizeof t.lit_alone);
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
  // The main loop reads tables of the full width; a block too short to repay filling
  // them gets narrower ones and goes symbol by symbol. Below 1,024 symbols, a block whose
  // codes are shorter than its tables is taken as run_narrow takes its blocks (see
  // run_lazy).
  bool full_width = symbol_count >= wide_table_symbols;
  bool lazy = false;
  if (type == block_dynamic) {
    int ml = lengths_read(s, lit_places);
    if (ml < 0 || !lookup_build(w.section_lengths, static_cast<uint32_t>(ml), w.lit_decode, w.lit_lookup, lit_lookup_bits, lookup_lit, full_width)) {
      mark_damaged(s, w.write_position);
      return 0;
    }
    lit_dc = &w.lit_decode;
    if (have_dist) {
      int md = lengths_read(s, dist_places);
      if (md < 0 || !lookup_build(w.section_lengths, static_cast<uint32_t>(md), w.dist_decode, w.lit_lookup + (1u << lit_lookup_bits),
                                  dist_lookup_bits, lookup_dist, full_width)) {
        mark_damaged(s, w.write_position);
        return 0;
      }
      dist_dc = &w.dist_decode;
    } else if (w.lit_decode.table_bits == lit_lookup_bits) {
      // The main loop may take the block (a full-width table, or a short block whose
      // literal code reaches the table's width): it must find no distances there.
      std::memset(w.lit_lookup + (1u << lit_lookup_bits), 0, (1u << dist_lookup_bits) * sizeof w.lit_lookup[0]);
    }
    lazy = full_width && symbol_count < full_width_symbols &&
           (!code_reaches(*lit_dc, lit_lookup_bits) || (have_dist && !code_reaches(*dist_dc, dist_lookup_bits)));
  }

  bit_reader br(s);
  br.fetch();
  // A fixed block without matches reads the copy of the literal table followed by
  // empty distance entries.
  const uint32_t* lit_table = type == block_fixed && !have_dist ? fixed_decoding().lit_alone : lit_dc->table;
  const code_view lit{lit_table, lit_dc, true};
  const code_view dist{dist_dc->table, dist_dc, have_dist};
  window_writer ww{s, round_start(w), w.write_position};
  bool ok = symbols_expand(br, ww, lit, dist, symbol_count, lazy);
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
  // Decoding writes the whole window the match finder packs in (each round in its upper
  // half, the round before copied below, and a few bytes of the pad in fast copies). The
  // next packed entry must find zeros there once its source ends, as in a fresh stream,
  // so the match finder clears it then.
  w.window_dirty = window_size + window_pad;
  // The heads may point into chains the lookups overwrite, for strings the window no
  // longer holds: the next packed entry clears them all.
  w.head_span = head_span_unknown;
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
