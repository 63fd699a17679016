// Match finder: a 64 KB sliding window indexed by 3-byte hash chains, with the fast
// parse (levels 0-2) and the lazy parse (levels 3-7) that feed the block coder.
//
// The longest-match search compares eight bytes per step with word loads; the window
// keeps zero bytes past its end so those loads never leave it.
#include <cstring>

#include "engine/engine_internal.h"

namespace {

constexpr uint32_t min_match = 3;
constexpr uint32_t max_match = 258;
constexpr uint32_t lookahead_floor = 262;      // max_match + min_match + 1
constexpr uint32_t farthest_distance = 32506;  // window_half - lookahead_floor
constexpr uint32_t far_limit = 4096;           // lazy parse: farther 3-byte matches are not taken
constexpr uint32_t slide_point = 65274;        // window_half + farthest_distance
constexpr uint32_t hash_mask = 0x7FFF;

struct level_row {
  uint16_t good_length;  // a previous match this long quarters the chain budget
  uint16_t lazy_limit;   // lazy: no search past a match this long; fast: insertion limit
  uint16_t nice_length;  // a match this long ends the search
  uint16_t chain_limit;  // candidates looked at
  uint8_t chain_links;   // links kept per position: speed only, the candidates are the same
};

constexpr level_row level_table[8] = {
    {4, 4, 8, 4, 1},          // 0 fast
    {4, 6, 16, 8, 1},         // 1 fast
    {4, 10, 32, 32, 4},       // 2 fast
    {8, 16, 32, 40, 4},       // 3 lazy
    {8, 16, 128, 128, 4},     // 4 lazy
    {8, 32, 128, 1024, 4},    // 5 lazy
    {32, 128, 258, 2048, 4},  // 6 lazy
    {32, 258, 258, 4096, 4},  // 7 lazy
};

void level_set(engine_work& w, int level) {
  if (level < 0) level = 0;
  if (level > 7) level = 7;
  w.level = static_cast<uint8_t>(level);
  const level_row& row = level_table[level];
  w.good_length = row.good_length;
  w.lazy_limit = row.lazy_limit;
  w.nice_length = row.nice_length;
  w.chain_limit = row.chain_limit;
  w.chain_links = row.chain_links;
}

inline uint16_t hash_update(uint16_t h, uint8_t b) { return static_cast<uint16_t>(((h << 5) ^ b) & hash_mask); }

// The chains. A walk is a run of dependent loads, each link known only once the one
// before it has arrived, and at the higher levels that wait was most of the search. So
// at levels 2-7 each position keeps the next N = 4 candidates of its chain, nearest
// first, in the 16-bit lanes of one word, and one load gives four candidates (levels 0
// and 1, whose walks are short, keep N = 1 plain link). A position's lanes are its
// candidate, then the candidate's own first N - 1 lanes, copied when it is indexed; 0 is
// none. A slot is reused only by the string 32,768 bytes on, so the lanes of a
// candidate within a walk's reach are intact up to the first lane past the walk's floor
// (a none is never above it); the lanes after that one may be stale, and a walk, which
// stops there, never reads them. A slide turns every lane below the half into none, as
// it does the one-link chains.
template <uint32_t N>
struct chain_record {
  static_assert(N == 1 || N == 4);
  uint64_t lanes;

  static chain_record at(const uint16_t* chain, uint32_t p) {
    chain_record r;
    if constexpr (N == 1) r.lanes = chain[p & hash_mask];
    else std::memcpy(&r.lanes, chain + N * (p & hash_mask), sizeof r.lanes);
    return r;
  }
  uint32_t lane(uint32_t k) const { return static_cast<uint32_t>(lanes >> (16 * k)) & 0xFFFF; }
};

// Indexes the string at p under the hash rolled on to its third byte; returns the
// previous head of its chain (0 = none).
template <uint32_t N>
inline uint16_t insert_with(uint16_t* head, uint16_t* chain, const uint8_t* window, uint16_t& hash, uint32_t p) {
  hash = hash_update(hash, window[p + 2]);
  uint16_t candidate = head[hash];
  if constexpr (N == 1) {
    chain[p & hash_mask] = candidate;
  } else {
    // The candidate's lanes moved up one, the candidate in lane 0. After a none the
    // lanes are whatever that slot held: every walk ends at the none.
    uint64_t lanes = chain_record<N>::at(chain, candidate).lanes << 16 | candidate;
    std::memcpy(chain + N * (p & hash_mask), &lanes, sizeof lanes);
  }
  head[hash] = static_cast<uint16_t>(p);
  return candidate;
}

template <uint32_t N>
inline uint16_t insert_string(engine_work& w, uint16_t p) {
  return insert_with<N>(w.head, w.chain, w.window, w.hash, p);
}

// Indexes the `count` strings from p on: the inside of a match. The hash stays in a
// register, which it cannot while it lives in the work area beside the tables.
template <uint32_t N>
inline void insert_strings(engine_work& w, uint32_t p, uint32_t count) {
  uint16_t hash = w.hash;
  for (uint32_t end = p + count; p < end; p++) insert_with<N>(w.head, w.chain, w.window, hash, p);
  w.hash = hash;
}

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Offset of the first difference between a and b from offset `from` on (bytes below it
// equal), at most 258.
inline uint32_t match_length_from(const uint8_t* a, const uint8_t* b, uint32_t from) {
  for (uint32_t off = from; off < max_match + 1; off += 8) {
    uint64_t x = load64(a + off) ^ load64(b + off);
    if (x) {
      uint32_t len = off + static_cast<uint32_t>(__builtin_ctzll(x) >> 3);
      return len < max_match ? len : max_match;
    }
  }
  return max_match;
}

// Once the source is exhausted the search may read past the data: make every byte this
// entry has not written read as zero, as in a fresh window.
void source_ended(engine_work& w) {
  w.end_of_source = true;
  if (w.window_dirty > w.window_high) {
    std::memset(w.window + w.window_high, 0, w.window_dirty - w.window_high);
    w.window_dirty = w.window_high;
  }
}

uint16_t read_into_window(engine_stream& s, uint32_t offset, uint32_t count) {
  engine_work& w = s.work;
  uint16_t n = source_read(s, w.window + offset, count);
  if (offset + n > w.window_high) w.window_high = offset + n;
  if (w.window_high > w.window_dirty) w.window_dirty = w.window_high;
  return n;
}

// Gives every hash head its "none". After a small entry only the hashes of its own
// strings can be set, and they are found again from the bytes it left in the window
// (zeros past its end, as when they were inserted); clearing those few is much cheaper
// than clearing all 32,768 heads, which dominated the packing of small files.
constexpr uint32_t head_span_limit = 2048;  // above this many strings the whole table is cleared

void heads_clear(engine_work& w) {
  if (w.head_span > head_span_limit) {
    std::memset(w.head, 0, sizeof w.head);
  } else {
    uint16_t h = hash_update(0, w.window[0]);
    h = hash_update(h, w.window[1]);
    for (uint32_t p = 0; p < w.head_span; p++) {
      h = hash_update(h, w.window[p + 2]);
      w.head[h] = 0;
    }
  }
  w.head_span = 0;
}

void slide_window(engine_work& w) {
  w.head_span = head_span_unknown;
  w.window_origin += window_half;
  std::memcpy(w.window, w.window + window_half, window_half);
  w.match_start = static_cast<uint16_t>(w.match_start - window_half);
  w.current_position = static_cast<uint16_t>(w.current_position - window_half);
  w.block_start -= static_cast<int32_t>(window_half);
  for (uint32_t i = 0; i < hash_size; i++) {
    uint16_t v = w.head[i];
    w.head[i] = static_cast<uint16_t>(v >= window_half ? v - window_half : 0);
  }
  for (uint32_t i = 0; i < w.chain_links * hash_size; i++) {
    uint16_t v = w.chain[i];
    w.chain[i] = static_cast<uint16_t>(v >= window_half ? v - window_half : 0);
  }
}

void fill_while_short(engine_stream& s) {
  while (s.work.lookahead < lookahead_floor && !s.work.end_of_source) window_fill(s);
}

const uint8_t* block_data(const engine_work& w) { return w.block_start >= 0 ? w.window + w.block_start : nullptr; }

uint32_t block_length(const engine_work& w) {
  return static_cast<uint32_t>(static_cast<int32_t>(w.current_position) - w.block_start);
}

void flush_block(engine_stream& s, bool last) {
  block_flush(s, block_data(s.work), block_length(s.work), last);
  s.work.block_start = s.work.current_position;
}

// Where the parse sends its symbols: the block coder (one thread), or a recorder that
// keeps them for later coding (parallel_parse.cpp). `step` sees the state at the top of
// every step and may end the parse there.
struct block_sink {
  static constexpr bool watches_steps = false;
  static bool step(engine_stream&, bool, uint32_t) { return true; }
  static bool tally(engine_stream& s, uint16_t distance, uint16_t value) { return tally_symbol(s, distance, value); }
  static void end_block(engine_stream& s) { flush_block(s, false); }
  static void tally_last(engine_stream& s, uint16_t distance, uint16_t value) { tally_symbol(s, distance, value); }
  static void finish(engine_stream& s) { block_flush(s, block_data(s.work), block_length(s.work), true); }
};

struct recorder_sink {
  parse_recorder& r;
  static constexpr bool watches_steps = true;
  bool step(engine_stream& s, bool waiting, uint32_t match_length) { return recorder_step(r, s, waiting, match_length); }
  bool tally(engine_stream&, uint16_t distance, uint16_t value) {
    recorder_tally(r, distance, value, false);
    return false;
  }
  static void end_block(engine_stream&) {}
  void tally_last(engine_stream&, uint16_t distance, uint16_t value) { recorder_tally(r, distance, value, true); }
  void finish(engine_stream& s) { recorder_finish(r, s); }
};

// The longest match at cur among the candidates from `candidate` on, longer than
// `best`; returns its length (`best` when none is longer) and sets `start` to where it
// begins. The parse passes its position, previous length and match start in registers.
template <uint32_t N>
[[gnu::always_inline]] inline uint32_t find_match(const engine_work& w, uint32_t cur, uint32_t candidate, uint32_t best, uint32_t& start) {
  uint32_t budget = w.chain_limit;
  if (best >= w.good_length) budget >>= 2;
  uint32_t floor = cur > farthest_distance ? cur - farthest_distance : 0;
  const uint8_t* win = w.window;
  const uint8_t* scan = win + cur;
  // The four single-byte tests (bytes best - 1 and best, then 0 and 1) as two 16-bit ones.
  // Byte 2 needs no test: every candidate on the chain was inserted under this
  // position's hash, ((b0 << 10) ^ (b1 << 5) ^ b2) & 0x7FFF, and once bytes 0 and 1 are
  // equal that hash fixes all eight bits of byte 2. The comparison starts at offset 3.
  uint16_t scan_end = load16(scan + best - 1);
  const uint16_t scan_start = load16(scan);
  const uint8_t* end_probe = win + best - 1;  // + m: a candidate's bytes best - 1 and best
  const uint32_t nice = w.nice_length;
  const uint16_t* chain = w.chain;
  uint32_t m = candidate;
  if constexpr (N == 1) {
    // The fast parse comes with best 2, so the tests are bytes 1 and 2, then 0 and 1:
    // bytes 0-2 of the first word, whose other bytes then start the comparison. Once a
    // match is found the walk goes on below with the usual tests.
    if (best == 2) {
      const uint64_t scan_word = load64(scan);
      for (;;) {
        uint32_t next = chain[m & hash_mask];
        const uint8_t* match = win + m;
        uint64_t x = load64(match) ^ scan_word;
        if ((x & 0xFFFFFF) == 0) {
          start = m;
          best = x ? static_cast<uint32_t>(__builtin_ctzll(x) >> 3) : match_length_from(scan, match, 8);
          if (best >= nice) return best;
          scan_end = load16(scan + best - 1);
          end_probe = win + best - 1;
          m = next;
          if (m <= floor || --budget == 0) return best;
          break;
        }
        m = next;
        if (m <= floor || --budget == 0) return best;
      }
    }
  }
  for (;;) {
    // The links are loaded before this candidate's tests, so a mispredicted test does
    // not throw the load away and restart it.
    chain_record<N> links = chain_record<N>::at(chain, m);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < N; k++) {
      const uint8_t* match = win + m;
      if (load16(end_probe + m) == scan_end && load16(match) == scan_start) {
        uint32_t len = match_length_from(scan, match, 3);
        if (len > best) {
          start = m;
          best = len;
          if (len >= nice) return best;
          scan_end = load16(scan + best - 1);
          end_probe = win + best - 1;
        }
      }
      m = links.lane(k);
      if (m <= floor || --budget == 0) return best;
    }
  }
}

// The loop's state lives in locals, written back to the work area only where someone
// else looks at it (a step hook, the block end, the window fill) and read back after a
// fill, which may slide the window: the symbol stores go through byte pointers, which
// would otherwise force every field to be reloaded after each one.
template <uint32_t N, class Sink>
void parse_fast(engine_stream& s, Sink& sink) {
  engine_work& w = s.work;
  w.previous_length = 2;
  const uint8_t* const win = w.window;
  uint16_t* const head = w.head;
  uint16_t* const chain = w.chain;
  const uint32_t insert_limit = w.lazy_limit;
  uint32_t cur = w.current_position;
  uint32_t lookahead = w.lookahead;
  uint32_t start = w.match_start;
  uint16_t hash = w.hash;
  bool ended = w.end_of_source;  // no fill is needed once the source has ended
  auto save = [&] {
    w.current_position = static_cast<uint16_t>(cur);
    w.lookahead = static_cast<uint16_t>(lookahead);
    w.match_start = static_cast<uint16_t>(start);
    w.hash = hash;
  };
  uint32_t match_length = 0;
  while (lookahead > 0) {
    if constexpr (Sink::watches_steps) {
      save();
      if (!sink.step(s, false, 0)) return;
    }
    uint32_t candidate = insert_with<N>(head, chain, win, hash, cur);
    if (candidate != 0 && cur - candidate <= farthest_distance) {
      match_length = find_match<N>(w, cur, candidate, 2, start);
      if (match_length > lookahead) match_length = lookahead;
    }
    bool full;
    if (match_length >= min_match) {
      full = sink.tally(s, static_cast<uint16_t>(cur - start), static_cast<uint16_t>(match_length - min_match));
      lookahead -= match_length;
      if (match_length <= insert_limit) {
        // Index the strings inside the match; the match is then used up.
        for (uint32_t p = cur + 1, end = cur + match_length; p < end; p++) insert_with<N>(head, chain, win, hash, p);
        cur += match_length;
      } else {
        cur += match_length;
        hash = win[cur];
        hash = hash_update(hash, win[cur + 1]);
      }
      match_length = 0;
    } else {
      full = sink.tally(s, 0, win[cur]);
      lookahead--;
      cur++;
    }
    if (full || (lookahead < lookahead_floor && !ended)) {
      save();
      if (full) sink.end_block(s);
      fill_while_short(s);
      cur = w.current_position;
      lookahead = w.lookahead;
      start = w.match_start;
      ended = w.end_of_source;
    }
  }
  save();
  sink.finish(s);
}

template <uint32_t N, class Sink>
void parse_lazy(engine_stream& s, Sink& sink) {
  engine_work& w = s.work;
  bool match_waiting = false;
  uint32_t match_length = 2;
  while (w.lookahead > 0) {
    if (!sink.step(s, match_waiting, match_length)) return;
    uint16_t cur = w.current_position;
    uint16_t candidate = insert_string<N>(w, cur);
    w.previous_length = static_cast<uint16_t>(match_length);
    uint16_t previous_start = w.match_start;
    match_length = 2;
    if (candidate != 0 && w.previous_length < w.lazy_limit &&
        static_cast<uint32_t>(cur - candidate) <= farthest_distance) {
      uint32_t start = w.match_start;
      match_length = find_match<N>(w, cur, candidate, w.previous_length, start);
      w.match_start = static_cast<uint16_t>(start);
      if (match_length > w.lookahead) match_length = w.lookahead;
      if (match_length == min_match && static_cast<uint32_t>(cur - w.match_start) > far_limit) match_length = 2;
    }
    uint32_t previous = w.previous_length;
    if (previous >= min_match && match_length <= previous) {
      // The match found one position back is at least as good: take it.
      bool full = sink.tally(s, static_cast<uint16_t>(cur - 1 - previous_start),
                             static_cast<uint16_t>(previous - min_match));
      w.lookahead = static_cast<uint16_t>(w.lookahead - (previous - 1));
      insert_strings<N>(w, w.current_position + 1u, previous - 2);
      match_waiting = false;
      match_length = 2;
      w.current_position = static_cast<uint16_t>(w.current_position + previous - 1);
      if (full) sink.end_block(s);
    } else if (match_waiting) {
      if (sink.tally(s, 0, w.window[cur - 1])) sink.end_block(s);
      w.current_position++;
      w.lookahead--;
    } else {
      match_waiting = true;
      w.current_position++;
      w.lookahead--;
    }
    fill_while_short(s);
  }
  if (match_waiting) sink.tally_last(s, 0, w.window[w.current_position - 1]);
  sink.finish(s);
}

template <class Sink>
void parse_with(engine_stream& s, Sink& sink) {
  bool fast = s.work.level <= 2;
  if (s.work.chain_links == 1) fast ? parse_fast<1>(s, sink) : parse_lazy<1>(s, sink);
  else fast ? parse_fast<4>(s, sink) : parse_lazy<4>(s, sink);
}

}  // namespace

void match_begin(engine_stream& s, int level) {
  engine_work& w = s.work;
  level_set(w, level);
  heads_clear(w);
  w.current_position = 0;
  w.block_start = 0;
  w.match_start = 0;
  w.previous_length = 2;
  w.hash = 0;
  w.window_origin = 0;
  w.window_high = 0;
  w.end_of_source = false;
  w.lookahead = read_into_window(s, 0, window_half);
  if (w.lookahead == 0) {
    source_ended(w);
    return;
  }
  fill_while_short(s);
  w.hash = hash_update(0, w.window[0]);
  w.hash = hash_update(w.hash, w.window[1]);
}

void window_fill(engine_stream& s) {
  engine_work& w = s.work;
  uint32_t free = (window_size - w.lookahead - w.current_position) & 0xFFFF;
  if (free == 0xFFFF) {
    free = 0xFFFE;
  } else if (w.current_position >= slide_point) {
    slide_window(w);
    free += window_half;
  }
  if (!w.end_of_source) {
    uint16_t n = read_into_window(s, static_cast<uint32_t>(w.current_position) + w.lookahead, free);
    if (n == 0) source_ended(w);
    w.lookahead = static_cast<uint16_t>(w.lookahead + n);
  }
}

void parse_entry(engine_stream& s) {
  engine_work& w = s.work;
  block_sink sink;
  parse_with(s, sink);
  // Every string inserted lies below the end of the entry's bytes in the window.
  if (w.head_span != head_span_unknown) w.head_span = w.window_high;
}

void match_begin_at(engine_stream& s, int level, const uint8_t* data, uint32_t size, uint32_t position) {
  engine_work& w = s.work;
  level_set(w, level);
  // The window as the fills at a step ending at `position` leave it: the slides that
  // keep the position within the upper half, the window then filled to its end.
  uint32_t origin = 0, end = size < window_half ? size : window_half;
  while (end < position + lookahead_floor && end < size) {
    if (position - origin >= slide_point) origin += window_half;
    end = origin + window_size < size ? origin + window_size : size;
  }
  std::memcpy(w.window, data + origin, end - origin);
  // Past the data the window holds the copy a slide leaves in its upper half.
  for (uint32_t x = end - origin; x < window_size; x++) w.window[x] = data[origin + x - window_half];
  w.window_origin = origin;
  w.window_high = window_size;
  w.window_dirty = window_size;
  w.head_span = head_span_unknown;
  w.current_position = static_cast<uint16_t>(position - origin);
  w.lookahead = static_cast<uint16_t>(end - position);
  w.block_start = w.current_position;
  w.match_start = 0;
  w.previous_length = 2;
  w.end_of_source = false;
  std::memset(w.head, 0, sizeof w.head);
  // Every string of the reach before the position is indexed, as the lazy parse has them.
  uint32_t first = w.current_position - farthest_distance;
  w.hash = hash_update(w.window[first], w.window[first + 1]);
  if (w.chain_links == 1) insert_strings<1>(w, first, w.current_position - first);
  else insert_strings<4>(w, first, w.current_position - first);
}

void parse_recorded(engine_stream& s, parse_recorder& r) {
  recorder_sink sink{r};
  parse_with(s, sink);
}
