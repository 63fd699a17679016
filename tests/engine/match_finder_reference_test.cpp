// The match finder against a plain transcription of its rules (byte-at-a-time
// comparisons, a fresh zeroed window, no shortcuts), symbol for symbol, over real files
// of this machine at every level: the guard that speed work changes no output byte.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

// Checks the engine's match finder by running a slow model parser over the same bytes and
// comparing the two symbol lists in order. The model keeps a 64 KB window, a head table and hash
// chains: begin() loads the first bytes and primes the hash, then one of two parse loops inserts
// positions, searches the chains and appends symbols. The engine's list comes from a trace hook
// set around one pack. Each test reuses one engine stream, so state left by earlier entries is
// part of what is compared.
struct symbol {
  uint16_t distance, value;
  bool operator==(const symbol&) const = default;
};

struct reference_parser {
  const bytes& src;
  size_t src_pos = 0;
  std::vector<uint8_t> win = std::vector<uint8_t>(65536 + 300, 0);
  std::vector<uint16_t> head = std::vector<uint16_t>(32768, 0), chain = std::vector<uint16_t>(32768, 0);
  uint32_t good, lazy, nice, chain_limit;
  uint16_t cur = 0, lookahead = 0, match_start = 0, prev_len = 2, hash = 0;
  bool eos = false;
  std::vector<symbol> out;

  reference_parser(const bytes& data, int level) : src(data) {
    static const uint32_t table[8][4] = {{4, 4, 8, 4},      {4, 6, 16, 8},       {4, 10, 32, 32},
                                         {8, 16, 32, 40},   {8, 16, 128, 128},   {8, 32, 128, 1024},
                                         {32, 128, 258, 2048}, {32, 258, 258, 4096}};
    good = table[level][0];
    lazy = table[level][1];
    nice = table[level][2];
    chain_limit = table[level][3];
  }
  uint16_t read(uint32_t at, uint32_t count) {
    size_t n = std::min<size_t>(count, src.size() - src_pos);
    std::copy(src.begin() + static_cast<long>(src_pos), src.begin() + static_cast<long>(src_pos + n), win.begin() + at);
    src_pos += n;
    return static_cast<uint16_t>(n);
  }
  // Each update shifts by 5 within 15 bits, so after three more updates a byte has moved out, and
  // the hash depends on the last three bytes alone.
  static uint16_t update(uint16_t h, uint8_t b) { return static_cast<uint16_t>(((h << 5) ^ b) & 0x7FFF); }
  // Must be called for consecutive positions, as the rolling hash takes in only win[p + 2]; after
  // a jump it has to be primed again. Returns the previous position with the same hash, or 0 for
  // none, so position 0 can never be a match source.
  uint16_t insert(uint16_t p) {
    hash = update(hash, win[p + 2]);
    uint16_t c = head[hash];
    chain[p & 0x7FFF] = c;
    head[hash] = p;
    return c;
  }
  void fill() {
    uint16_t free = static_cast<uint16_t>(65536 - lookahead - cur);
    if (free == 0xFFFF) {
      free = 0xFFFE;
    } else if (cur >= 65274) {
      // The slide moves positions down by 32768. That leaves the slot p & 0x7FFF unchanged, so
      // chain needs new values but no reordering, and positions from the dropped half become 0,
      // the end of a chain.
      std::copy(win.begin() + 32768, win.begin() + 65536, win.begin());
      match_start = static_cast<uint16_t>(match_start - 32768);
      cur = static_cast<uint16_t>(cur - 32768);
      for (auto* t : {&head, &chain})
        for (auto& v : *t) v = static_cast<uint16_t>(v >= 32768 ? v - 32768 : 0);
      free = static_cast<uint16_t>(free + 32768);
    }
    if (!eos) {
      uint16_t n = read(cur + lookahead, free);
      if (n == 0) eos = true;
      lookahead = static_cast<uint16_t>(lookahead + n);
    }
  }
  // 262 bytes cover a longest match of 258 and the bytes insert() reads past it; with less than
  // that, only the end of the source stops the refill.
  void fill_short() {
    while (lookahead < 262 && !eos) fill();
  }
  // Returns prev_len and leaves match_start alone when no candidate is longer. The caller must
  // pass a nonzero m and cut the result to lookahead, since the comparison can run past the end of
  // the source.
  uint32_t find(uint16_t m) {
    uint32_t budget = chain_limit;
    if (prev_len >= good) budget >>= 2;
    // The loop goes on only while m > floor, so followed links lie at most 32505 back, while the
    // first candidate, checked by the callers, may be at exactly 32506.
    uint32_t floor = cur > 32506 ? cur - 32506 : 0;
    uint32_t best = prev_len;
    uint8_t e1 = win[cur + best - 1], e0 = win[cur + best];
    do {
      if (win[m + best] == e0 && win[m + best - 1] == e1 && win[m] == win[cur] && win[m + 1] == win[cur + 1]) {
        uint32_t len = 3;
        while (len < 258 && win[m + len] == win[cur + len]) len++;
        if (len > best) {
          match_start = m;
          best = len;
          if (len >= nice) break;
          e1 = win[cur + best - 1];
          e0 = win[cur + best];
        }
      }
      m = chain[m & 0x7FFF];
    } while (m > floor && --budget != 0);
    return best;
  }
  void begin() {
    lookahead = read(0, 32768);
    if (lookahead == 0) {
      eos = true;
      return;
    }
    fill_short();
    hash = update(update(0, win[0]), win[1]);
  }
  void fast() {
    prev_len = 2;
    uint32_t ml = 0;
    while (lookahead > 0) {
      uint16_t c = insert(cur);
      if (c != 0 && cur - c <= 32506) ml = std::min<uint32_t>(find(c), lookahead);
      if (ml >= 3) {
        out.push_back({static_cast<uint16_t>(cur - match_start), static_cast<uint16_t>(ml - 3)});
        lookahead = static_cast<uint16_t>(lookahead - ml);
        if (ml <= lazy) {
          for (uint32_t k = 0; k < ml - 1; k++) insert(++cur);
          cur++;
        } else {
          cur = static_cast<uint16_t>(cur + ml);
          // The skipped positions never entered the rolling hash, so it is primed from the two
          // bytes at cur; passing a byte as h equals update(0, byte).
          hash = update(win[cur], win[cur + 1]);
        }
        ml = 0;
      } else {
        out.push_back({0, win[cur]});
        lookahead--;
        cur++;
      }
      fill_short();
    }
  }
  // A match found at one position is held back until the next position has been searched, and goes
  // out only if nothing longer turns up there. find() starts from prev_len, so a result equal to
  // it means no improvement.
  void lazy_parse() {
    bool waiting = false;
    uint32_t ml = 2;
    while (lookahead > 0) {
      uint16_t c = insert(cur);
      prev_len = static_cast<uint16_t>(ml);
      uint16_t prev_start = match_start;
      ml = 2;
      if (c != 0 && prev_len < lazy && cur - c <= 32506) {
        ml = std::min<uint32_t>(find(c), lookahead);
        if (ml == 3 && cur - match_start > 4096) ml = 2;
      }
      if (prev_len >= 3 && ml <= prev_len) {
        out.push_back({static_cast<uint16_t>(cur - 1 - prev_start), static_cast<uint16_t>(prev_len - 3)});
        lookahead = static_cast<uint16_t>(lookahead - (prev_len - 1));
        // cur - 1 and cur are already in the chains, and the byte at cur - 1 has already left
        // lookahead. For prev_len 5 this inserts three more positions, and lookahead drops by 4.
        for (uint32_t k = 0; k < prev_len - 2u; k++) insert(++cur);
        waiting = false;
        ml = 2;
        cur++;
      } else if (waiting) {
        out.push_back({0, win[cur - 1]});
        cur++;
        lookahead--;
      } else {
        waiting = true;
        cur++;
        lookahead--;
      }
      fill_short();
    }
    // At the last byte lookahead is 1, which cuts any match there to less than 3, so what still
    // waits is a literal.
    if (waiting) out.push_back({0, win[cur - 1]});
  }
};

std::vector<symbol> reference_symbols(const bytes& data, int level) {
  reference_parser r(data, level);
  r.begin();
  if (level <= 2) r.fast();
  else r.lazy_parse();
  return r.out;
}

std::vector<symbol> engine_symbols(engine_stream& s, const bytes& data, int level) {
  std::vector<symbol> out;
  s.hooks.context = &out;
  s.hooks.symbol_trace = [](void* c, uint16_t d, uint16_t v) { static_cast<std::vector<symbol>*>(c)->push_back({d, v}); };
  pack_bytes(s, data, level);
  s.hooks.symbol_trace = nullptr;
  return out;
}

bytes header_text() {
  bytes text;
  for (const char* f : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h",
                        "/usr/include/unistd.h", "/usr/include/fcntl.h"})
    for (uint8_t b : read_host_file(f)) text.push_back(b);
  return text;
}

void expect_reference_symbols(engine_stream& s, const bytes& data, int level) {
  std::vector<symbol> expected = reference_symbols(data, level);
  std::vector<symbol> got = engine_symbols(s, data, level);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == expected[i]) << "symbol " << i;
}

TEST(MatchFinderReference, SameSymbolsAsThePlainRules) {
  bytes text = header_text();
  bytes binary = read_host_file("/bin/ls", 150000);
  bytes runs;  // long runs and near-repeats: long matches, the lazy limits, slides
  for (int i = 0; i < 3000; i++) {
    // Lengths cycle through 1 to 300, as 37 and 300 share no factor; 3000 rounds give 451500 run
    // bytes plus 3000 single ones, enough for several slides.
    runs.insert(runs.end(), static_cast<size_t>(1 + (i * 37) % 300), static_cast<uint8_t>(i % 7));
    runs.push_back(static_cast<uint8_t>(i * 13));
  }
  auto s = engine_stream_create();
  pack_bytes(*s, unique_triples(100000, 99), 7);  // leave the window dirty first
  for (const auto& [name, data] : {std::pair{"text", text}, std::pair{"binary", binary}, std::pair{"runs", runs}}) {
    ASSERT_GT(data.size(), 65274u) << name;
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(std::string(name) + " level " + std::to_string(level));
      expect_reference_symbols(*s, data, level);
    }
  }
}

// One stream packing entry after entry, the level changing between them, so each entry
// starts on the chains and window another level left: small entries (whose heads are
// cleared one by one), one at the clearing limit, and ones that slide.
TEST(MatchFinderReference, EntriesInTurnAtChangingLevels) {
  bytes text = header_text();
  bytes binary = read_host_file("/bin/ls", 150000);
  struct row {
    const bytes& source;
    size_t offset, size;
    int level;
  };
  const row rows[] = {
      {binary, 0, 100000, 7}, {text, 500, 300, 0},    {text, 9000, 2048, 5},  {binary, 4000, 1500, 1},
      {text, 0, 70000, 4},    {binary, 7000, 90, 6},  {binary, 20000, 70000, 2}, {text, 3000, 2049, 3},
      {text, 100, 40, 7},     {binary, 60000, 5000, 0}, {text, 40000, 66000, 6}, {binary, 100, 700, 4},
  };
  auto s = engine_stream_create();
  for (const row& r : rows) {
    SCOPED_TRACE("offset " + std::to_string(r.offset) + " size " + std::to_string(r.size) + " level " +
                 std::to_string(r.level));
    // The slices depend on the host's files: the row at offset 40000 needs 106000 bytes of text.
    ASSERT_LE(r.offset + r.size, r.source.size());
    bytes data(r.source.begin() + static_cast<long>(r.offset), r.source.begin() + static_cast<long>(r.offset + r.size));
    expect_reference_symbols(*s, data, r.level);
  }
}

}  // namespace
