// Exact coded bytes of small entries, worked out by hand from the block format: block
// header, type choice by estimate, fixed and dynamic bit sections, trailers.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

struct exact_case {
  const char* name;
  bytes input;
  const char* coded;  // hex
};

// Fixed literal codes: 0-143 are 0x30 + b in 8 bits, 144-255 are 0x190 + b - 144 in 9
// bits; length symbols 256-279 are 7-bit 0..23, 280-287 are 8-bit 0xC0..0xC7.
const exact_case exact_cases[] = {
    // 'A': one literal, fixed code 0x71 (8 bits) -> word 0x7100.
    //        count  matches type bits  trailer(last)
    {"byte 0x41", {0x41}, "0100 0000 01 0071 0100 01FF"},
    // 143: code 0xBF, the last 8-bit literal.
    {"byte 143", {143}, "0100 0000 01 00BF 0100 01FF"},
    // 144: 9-bit code 0x190 -> 110010000 then 7 zero bits = 0xC800.
    {"byte 144", {144}, "0100 0000 01 00C8 0100 01FF"},
    // 200: 9-bit code 0x1C8 -> 0xE400.
    {"byte 200", {200}, "0100 0000 01 00E4 0100 01FF"},
    // 255: 9-bit code 0x1FF -> 0xFF80.
    {"byte 255", {255}, "0100 0000 01 80FF 0100 01FF"},
    // 0: dynamic estimate 1 bit (O = 0) <= fixed 8 bits (F = 1). Literal section for max
    // symbol 0: packed bytes 10 00; predictor: flag 02 (second byte predicted), literal
    // 10 -> section length 0002, bytes 02 10. One-symbol code: bit 0 -> word 0000.
    {"byte 0", {0x00}, "0100 0000 02 0200 0210 0000 0100 01FF"},
    // 1: estimate 1 + 4 + 4 = 9 bits (O = 1) equals F = 1 -> dynamic. Packed 01 00.
    {"byte 1", {0x01}, "0100 0000 02 0200 0201 0000 0100 01FF"},
    // "AB": two 8-bit codes fill one word exactly; that full word is the flush word.
    {"AB ends on a word", {0x41, 0x42}, "0200 0000 01 7271 0100 01FF"},
    // "ABCDE": F = 40/8 = 5 equals S = 5, so not stored: fixed, 40 bits.
    {"stored length equal to fixed estimate", {'A', 'B', 'C', 'D', 'E'},
     "0500 0000 01 7271 7473 0075 0100 01FF"},
    // F0..F7: 8 nine-bit literals, F = 72/8 = 9 > S = 8; O = (24 + 8 * 247) / 8 = 250.
    {"stored block", {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7},
     "0800 0000 00 0800 F0F1F2F3F4F5F6F7 0100 01FF"},
    // 10 x 'a': literal, literal, match 8 at distance 1 (length symbol 256, extra 101,
    // distance class 0000000, extra 00000000): 41 bits = 9191 0140 and 9 zero bits.
    {"10 identical bytes", bytes(10, 'a'), "0300 0100 01 9191 4001 0000 0100 01FF"},
    // 260 x 'a': match 258 = symbol 287 (0xC7) with extra 111.
    {"260 identical bytes", bytes(260, 'a'), "0300 0100 01 9191 E0C7 0000 0100 01FF"},
    // An empty source: only the empty final block.
    {"empty source", {}, "0000 0000"},
};

TEST(BlockFormat, SmallEntriesHaveTheirExactBytesAtEveryLevel) {
  auto s = engine_stream_create();
  for (const auto& c : exact_cases) {
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      bytes coded = pack_coded(*s, c.input, level);
      EXPECT_EQ(to_hex(coded), to_hex(hex(c.coded)));
      if (!c.input.empty()) {
        EXPECT_TRUE(expand_coded(*s, coded, zlib_crc(c.input)).data == c.input);
      }
    }
  }
}

TEST(BlockFormat, EntryHeaderIsRewrittenWithSizesAndCheckByte) {
  auto s = engine_stream_create();
  packed_entry p = pack_bytes(*s, bytes{0x41}, 0);
  // flags 03, reserved 00, name length 5, check, time 6000, date 2D56, size 1,
  // entry length 20 + 5 + 11 = 36, CRC-32 of "A" (D3D99E8B).
  bytes header(p.archive.begin(), p.archive.begin() + 20);
  uint8_t check = static_cast<uint8_t>(23 * 3 + 13 * 5 + 11 * 0x6000 + 7 * 0x2D56 + 5 * 1 + 3 * 36 + 0xD3D99E8Bu);
  bytes expected = hex("03 00 05 00 0060 562D 01000000 24000000 8B9ED9D3");
  expected[3] = check;
  EXPECT_EQ(to_hex(header), to_hex(expected));
  EXPECT_EQ(std::string(p.archive.begin() + 20, p.archive.begin() + 25), "T.BIN");
}

TEST(BlockFormat, FullBlockAtTheEndIsFollowedByTheEmptyFinalBlock) {
  // 32,767 bytes in which no 3-byte string repeats: one block of 32,767 literals, which
  // the estimates store. The fast parse ends that block as full (last flag 0) and then
  // writes the empty final block; the lazy parse tallies its waiting literal after the
  // loop, so its one block is the last.
  bytes data = unique_triples(32767);
  auto s = engine_stream_create();
  for (int level = 0; level <= 7; level++) {
    SCOPED_TRACE(level);
    bool fast = level <= 2;
    bytes coded = pack_coded(*s, data, level);
    bytes expected = hex("FF7F 0000 00 FF7F");
    expected.insert(expected.end(), data.begin(), data.end());
    bytes tail = fast ? hex("0000 00FF 0000 0000") : hex("0100 01FF");
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(coded.size(), expected.size());
    EXPECT_TRUE(coded == expected);
    // Nothing after the end of the stream is read.
    bytes followed = coded;
    followed.insert(followed.end(), 10, 0xEE);
    expanded e = expand_coded(*s, followed, zlib_crc(data));
    EXPECT_TRUE(e.data == data);
    EXPECT_EQ(e.consumed, coded.size());
  }
}

// Builds one block from tallied symbols and returns its coded bytes.
bytes flush_tallied(engine_stream& s, const std::vector<std::pair<uint16_t, uint16_t>>& symbols,
                    const uint8_t* data, uint32_t stored_length) {
  mem_file archive;
  archive.attach(s.archive);
  stream_reset(s);
  fixed_codes_build(s);
  block_reset(s);
  for (auto [d, v] : symbols) tally_symbol(s, d, v);
  block_flush(s, data, stored_length, true);
  out_flush(s);
  s.archive = engine_channel{};
  return archive.data;
}

TEST(BlockFormat, LongestMatchAtFarthestDistance) {
  // Length 258 -> symbol 287 (8-bit 0xC7) extra 111; distance 32,506 -> D - 1 = 32,505 =
  // class 126 (1111110) extra 249 (11111001). 26 bits: C7FF, then 1011111001 << 6 = BE40.
  auto s = engine_stream_create();
  bytes coded = flush_tallied(*s, {{32506, 255}}, nullptr, 258);
  EXPECT_EQ(to_hex(coded), to_hex(hex("0100 0100 01 FFC7 40BE 0100 01FF")));
}

TEST(BlockFormat, StoredOnlyWithTheBlockBytesAndBelow65536) {
  // 8 distinct 9-bit literals: storing (8 bytes) beats F = 9 and O = 250, but only
  // when the block's bytes are still in the window.
  auto s = engine_stream_create();
  std::vector<std::pair<uint16_t, uint16_t>> literals;
  bytes data;
  for (uint16_t b = 0xF0; b < 0xF8; b++) {
    literals.push_back({0, b});
    data.push_back(static_cast<uint8_t>(b));
  }
  EXPECT_EQ(flush_tallied(*s, literals, data.data(), 8)[4], 0);        // stored
  EXPECT_EQ(flush_tallied(*s, literals, nullptr, 8)[4], 1);            // slid away: fixed

  // 32,767 matches spread over every length and distance class cost more than 8 bits
  // per byte covered; a block of 65,535 bytes is stored, one of 65,536 or more is not.
  std::vector<std::pair<uint16_t, uint16_t>> matches;
  for (uint32_t i = 0; i < 32767; i++)
    matches.push_back({static_cast<uint16_t>(1 + (i * 257 + (i >> 7)) % 32506), static_cast<uint16_t>(i % 256)});
  bytes big(70000, 0x5A);
  bytes stored = flush_tallied(*s, matches, big.data(), 65535);
  EXPECT_EQ(stored[4], 0);
  EXPECT_EQ(stored[5], 0xFF);
  EXPECT_EQ(stored[6], 0xFF);
  EXPECT_EQ(stored.size(), 4u + 1 + 2 + 65535 + 4);
  EXPECT_NE(flush_tallied(*s, matches, big.data(), 65536)[4], 0);
  EXPECT_NE(flush_tallied(*s, matches, big.data(), 70000)[4], 0);
}

TEST(BlockFormat, BlockWithoutMatchesHasNoDistanceSection) {
  // Literals 0 and 1 once each, dynamic (O = (2 + 4 + 4) / 8 = 1 <= F = 2): one literal
  // section (max symbol 1: packed 11 00 -> flag 02, literal 11), no distance section.
  auto s = engine_stream_create();
  bytes coded = flush_tallied(*s, {{0, 0}, {0, 1}}, nullptr, 2);
  // Bits: 0 then 1 -> 01 << 14 = 4000.
  EXPECT_EQ(to_hex(coded), to_hex(hex("0200 0000 02 0200 0211 0040 0100 01FF")));
}

}  // namespace

namespace {

// The bit section as the format states it: a 16-bit accumulator, a word written when a
// further bit arrives after 16 are gathered, and the flush word always written.
bytes reference_bits(const std::vector<std::pair<uint32_t, uint32_t>>& puts) {
  bytes out;
  uint32_t a = 0, n = 0;
  auto word = [&](uint32_t w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  };
  for (auto [value, count] : puts) {
    if (n + count <= 16) {
      a = ((a << count) + value) & 0xFFFF;
      n += count;
    } else {
      uint32_t k = 16 - n;
      a = ((a << k) + (value >> (count - k))) & 0xFFFF;
      word(a);
      a = value & ((1u << (count - k)) - 1);
      n = count - k;
    }
  }
  word((a << (16 - n)) & 0xFFFF);
  return out;
}

TEST(BlockFormat, BitSectionMatchesTheSixteenBitAccumulator) {
  auto s = engine_stream_create();
  uint32_t x = 12345;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    std::vector<std::pair<uint32_t, uint32_t>> puts;
    int count = 1 + round % 37;
    for (int i = 0; i < count; i++) {
      x = x * 1103515245u + 12345u;
      uint32_t bits = 1 + (x >> 16) % 15;
      puts.push_back({(x >> 3) & ((1u << bits) - 1), bits});
    }
    mem_file archive;
    archive.attach(s->archive);
    stream_reset(*s);
    bit_writer bw{*s};
    for (auto [v, c] : puts) bw.put(v, c);
    bw.flush();
    out_flush(*s);
    s->archive = engine_channel{};
    EXPECT_EQ(to_hex(archive.data, 200), to_hex(reference_bits(puts), 200));
  }
}

}  // namespace
