// The symbols the match finder emits: literals before the first match source, distance
// and length limits, the lazy parse's far limit and its one-position delay.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

struct symbol {
  uint16_t distance;  // 0 for a literal
  uint16_t value;     // the byte, or length - 3
  bool operator==(const symbol&) const = default;
};

std::ostream& operator<<(std::ostream& os, const symbol& s) {
  return s.distance ? os << "match(" << s.value + 3 << " @" << s.distance << ")" : os << "lit(" << s.value << ")";
}

std::vector<symbol> trace(engine_stream& s, const bytes& data, int level) {
  std::vector<symbol> out;
  s.hooks.context = &out;
  s.hooks.symbol_trace = [](void* c, uint16_t d, uint16_t v) { static_cast<std::vector<symbol>*>(c)->push_back({d, v}); };
  pack_bytes(s, data, level);
  s.hooks.symbol_trace = nullptr;
  s.hooks.context = nullptr;
  return out;
}

symbol lit(uint8_t b) { return {0, b}; }
symbol match(uint32_t length, uint32_t distance) {
  return {static_cast<uint16_t>(distance), static_cast<uint16_t>(length - 3)};
}

// Bytes 16..239 in which no byte pair repeats (and so no 3-byte string): a filler that
// offers no match of its own.
bytes filler(size_t n) {
  bytes out;
  for (int a = 16; a < 240 && out.size() < n; a++) {
    out.push_back(static_cast<uint8_t>(a));
    for (int b = a + 1; b < 240 && out.size() < n; b++) {
      out.push_back(static_cast<uint8_t>(a));
      out.push_back(static_cast<uint8_t>(b));
    }
  }
  out.resize(n);
  return out;
}

bytes join(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MatchFinder, IdenticalBytesGiveTwoLiteralsThenOneMatch) {
  // Position 0 is never a match source, so the first match starts at the third byte.
  auto s = engine_stream_create();
  for (int level = 0; level <= 7; level++) {
    for (size_t n : {1, 2, 3, 4, 5, 6, 10, 100, 259, 260}) {
      SCOPED_TRACE("level " + std::to_string(level) + " n " + std::to_string(n));
      std::vector<symbol> expected;
      for (size_t i = 0; i < std::min<size_t>(n, n < 5 ? n : 2); i++) expected.push_back(lit('z'));
      if (n >= 5) expected.push_back(match(static_cast<uint32_t>(n - 2), 1));
      EXPECT_EQ(trace(*s, bytes(n, 'z'), level), expected);
    }
  }
}

TEST(MatchFinder, EmptySourceEmitsNothing) {
  auto s = engine_stream_create();
  for (int level = 0; level <= 7; level++) EXPECT_TRUE(trace(*s, {}, level).empty());
}

uint16_t hash3(const uint8_t* p) { return static_cast<uint16_t>(((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & 0x7FFF); }

TEST(MatchFinder, FarthestDistanceIs32506) {
  // "P" = 01 02 03 04 at position 1 and again d bytes later, followed by 05; the filler
  // between has no repeated 3-byte string and no string hashing like P, so P's first
  // copy is the only candidate.
  auto s = engine_stream_create();
  bytes p = {1, 2, 3, 4};
  for (uint32_t d : {32506u, 32507u}) {
    bytes data;
    for (uint32_t seed = 1;; seed++) {
      data = join({{9}, p, unique_triples(d - 4, seed), p, {5}});
      bool clean = true;
      for (size_t i = 0; i + 2 < data.size() && clean; i++)
        clean = i == 1 || i == d + 1 || hash3(&data[i]) != hash3(p.data());
      if (clean) break;
    }
    for (int level : {0, 2, 5, 7}) {
      SCOPED_TRACE("distance " + std::to_string(d) + " level " + std::to_string(level));
      std::vector<symbol> t = trace(*s, data, level);
      size_t matches = 0;
      for (const auto& sym : t) {
        if (!sym.distance) continue;
        matches++;
        EXPECT_EQ(sym, match(4, 32506));
      }
      EXPECT_EQ(matches, d == 32506 ? 1u : 0u);
    }
  }
}

TEST(MatchFinder, LazyLevelsDropFarThreeByteMatches) {
  // A 3-byte repeat 5,003 bytes back: the fast parse takes it, the lazy parse sends
  // literals; 3,003 bytes back both take it.
  auto s = engine_stream_create();
  bytes p = {1, 2, 3};
  for (uint32_t d : {5003u, 3003u}) {
    bytes data = join({{9}, p, filler(d - 3), p, {4}});
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE("distance " + std::to_string(d) + " level " + std::to_string(level));
      std::vector<symbol> t = trace(*s, data, level);
      bool taken = level <= 2 || d <= 4096;
      std::vector<symbol> tail = taken ? std::vector<symbol>{match(3, d), lit(4)}
                                       : std::vector<symbol>{lit(1), lit(2), lit(3), lit(4)};
      ASSERT_GE(t.size(), tail.size());
      EXPECT_EQ(std::vector<symbol>(t.end() - static_cast<long>(tail.size()), t.end()), tail);
    }
  }
}

TEST(MatchFinder, LazyLevelsWaitOnePositionForALongerMatch) {
  // "abc" and later "bcde" are earlier copies; at "abcde" a 3-byte match starts, and one
  // position on a 4-byte one. Lazy: 'a' goes out as a literal, then the 4-byte match.
  // Fast: the 3-byte match at once, then 'd' and 'e' as literals.
  auto s = engine_stream_create();
  bytes f1 = filler(300), f2(f1.begin() + 100, f1.begin() + 200);
  f1.resize(100);
  bytes data = join({{9}, {'a', 'b', 'c'}, f1, {'b', 'c', 'd', 'e'}, f2, {'a', 'b', 'c', 'd', 'e'}, {7}});
  uint32_t abc = 1, bcde = 1 + 3 + 100, here = bcde + 4 + 100;
  for (int level = 0; level <= 7; level++) {
    SCOPED_TRACE(level);
    std::vector<symbol> t = trace(*s, data, level);
    std::vector<symbol> tail = level <= 2 ? std::vector<symbol>{match(3, here - abc), lit('d'), lit('e'), lit(7)}
                                          : std::vector<symbol>{lit('a'), match(4, here + 1 - bcde), lit(7)};
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(std::vector<symbol>(t.end() - static_cast<long>(tail.size()), t.end()), tail);
  }
}

TEST(MatchFinder, SlidingWindowKeepsDistancesRight) {
  // A source well past 65,274 bytes slides the window; a 20-byte phrase repeated every
  // 30,000 bytes is found again after each slide at the same distance.
  auto s = engine_stream_create();
  bytes phrase;
  for (int i = 0; i < 20; i++) phrase.push_back(static_cast<uint8_t>(0xF0 ^ (i * 3)));
  bytes data = {9};
  bytes fill = unique_triples(6 * 29980);
  for (int k = 0; k < 6; k++) {
    data.insert(data.end(), phrase.begin(), phrase.end());
    data.insert(data.end(), fill.begin() + k * 29980, fill.begin() + (k + 1) * 29980);
  }
  std::vector<symbol> t = trace(*s, data, 7);
  size_t phrase_matches = 0;
  for (const auto& sym : t)
    if (sym.distance == 30000 && sym.value + 3 >= 20) phrase_matches++;
  EXPECT_GE(phrase_matches, 5u);
  EXPECT_TRUE(expand_coded(*s, pack_coded(*s, data, 7), zlib_crc(data)).data == data);
}

}  // namespace
