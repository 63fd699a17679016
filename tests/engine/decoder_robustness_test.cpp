// The decoder on damaged streams: thousands of deterministic bit flips, truncations,
// inserted bytes and random streams decode without a fault, in bounded work, and only
// ever report the damage through the CRC-32.
#include <gtest/gtest.h>

#include <random>

#include "engine_test_support.h"

namespace {

struct outcome {
  uint32_t crc;
  uint32_t delivered;
  uint32_t overrun;
};

outcome expand_damaged(engine_stream& s, const bytes& coded, uint32_t expected_crc) {
  mem_file archive;
  archive.data = coded;
  archive.attach(s.archive);
  s.expected_crc = expected_crc;
  s.deliver_mode = deliver_test;
  s.read_cap = 0;
  stream_reset(s);
  entry_expand(s);
  s.archive = engine_channel{};
  return {s.crc_result, s.bytes_written, s.work.input_overrun};
}

// Work bound: every coded bit yields at most one symbol and a symbol at most 2,050
// bytes (the largest length a damaged code can name); a stored block at most 65,535.
uint64_t delivery_bound(size_t coded_size) { return (coded_size + 16) * 8 * 2050 + 65536 * (coded_size / 5 + 1); }

std::vector<std::pair<std::string, bytes>> base_streams(engine_stream& s) {
  std::vector<std::pair<std::string, bytes>> v;
  bytes text = read_host_file("/usr/include/stdio.h", 6000);
  v.push_back({"text level 0", pack_coded(s, text, 0)});
  v.push_back({"text level 7", pack_coded(s, text, 7)});
  v.push_back({"stored random", pack_coded(s, unique_triples(3000, 11), 4)});
  v.push_back({"zeros", pack_coded(s, bytes(40000, 0), 2)});
  v.push_back({"fixed short", pack_coded(s, bytes{'h', 'e', 'l', 'l', 'o'}, 1)});
  v.push_back({"dynamic one byte", pack_coded(s, bytes{0}, 1)});
  return v;
}

void check(engine_stream& s, const bytes& coded, uint32_t crc, const std::string& what) {
  outcome o = expand_damaged(s, coded, crc);
  ASSERT_LE(o.delivered, delivery_bound(coded.size())) << what;
  ASSERT_LE(o.overrun, 32u) << what;
}

TEST(DecoderRobustness, BitFlipsTruncationsAndInsertions) {
  auto s = engine_stream_create();
  std::mt19937 rng(20250101);
  for (const auto& [name, coded] : base_streams(*s)) {
    SCOPED_TRACE(name);
    uint32_t crc = expand_damaged(*s, coded, 0).crc;  // CRC of the intact stream's output
    ASSERT_EQ(expand_damaged(*s, coded, crc).crc, crc);
    for (int i = 0; i < 400; i++) {  // single and double bit flips
      bytes m = coded;
      size_t pos = rng() % m.size();
      m[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (i & 1) m[rng() % m.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      check(*s, m, crc, "flip at " + std::to_string(pos));
    }
    for (size_t cut = 0; cut < coded.size(); cut += 1 + coded.size() / 150) {  // truncations
      check(*s, bytes(coded.begin(), coded.begin() + static_cast<long>(cut)), crc, "cut at " + std::to_string(cut));
    }
    for (int i = 0; i < 100; i++) {  // inserted and replaced bytes
      bytes m = coded;
      size_t pos = rng() % (m.size() + 1);
      m.insert(m.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng()));
      check(*s, m, crc, "insert at " + std::to_string(pos));
      bytes r = coded;
      r[rng() % r.size()] = static_cast<uint8_t>(rng());
      check(*s, r, crc, "replace");
    }
  }
}

TEST(DecoderRobustness, RandomStreamsAndHostileHeaders) {
  auto s = engine_stream_create();
  std::mt19937 rng(42);
  for (int i = 0; i < 1500; i++) {
    bytes m(1 + rng() % 300);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    if (m.size() > 4 && i % 2 == 0) m[4] = static_cast<uint8_t>(i % 3);  // valid block types more often
    check(*s, m, 0, "random " + std::to_string(i));
  }
  const char* hostile[] = {
      "FFFF FFFF 00 FFFF",                 // stored block longer than the data
      "FFFF FFFF 01",                      // fixed block of 65,535 symbols, no bits
      "FFFF FFFF 02 B80B",                 // section of 3,000 bytes that is not there
      "FFFF 0000 02 0200 FF00 FFFF",       // one-symbol code, then all ones
      "0100 FFFF 01 FFFF FFFF FFFF",       // more matches than symbols
      "0000 0000",                         // the empty stream
  };
  for (const char* h : hostile) {
    SCOPED_TRACE(h);
    check(*s, hex(h), 0x12345678, h);
  }
}

}  // namespace

TEST(DecoderRobustness, ShortCodeForALengthPast258) {
  // Bit 7 of byte 27 of the level-0 stream of 70,000 zero bytes sits in the block's
  // code-length section: the damaged code gives a length symbol past 287 (a length past
  // 258) a short code, which the stream then uses. Such a stream still decodes to its
  // end; the CRC-32 and the byte count are what a byte-at-a-time decoder gives.
  auto s = engine_stream_create();
  bytes coded = pack_coded(*s, bytes(70000, 0), 0);
  ASSERT_GT(coded.size(), 27u);
  coded[27] ^= 0x80;
  outcome o = expand_damaged(*s, coded, 0);
  EXPECT_FALSE(s->decode_damaged);
  EXPECT_EQ(o.crc, 0x6E596228u);
  EXPECT_EQ(o.delivered, 78672u);
}

TEST(DecoderRobustness, ABlockWithoutMatchesNeverReadsAnEarlierBlocksDistances) {
  // The first block of this entry is dynamic and its literal code reaches the table's
  // width. Its header changed to a short block without matches, it still codes lengths,
  // which must be refused as on a fresh stream, not decoded with the distance table an
  // earlier entry left in the work area.
  bytes text = read_host_file("/usr/include/stdlib.h", 6000);
  auto packer = engine_stream_create();
  bytes coded = pack_coded(*packer, text, 7);
  ASSERT_EQ(coded.at(4), 2);
  for (uint32_t symbols : {20u, 60u, 125u}) {
    SCOPED_TRACE("symbols " + std::to_string(symbols));
    bytes m = coded;
    m[0] = static_cast<uint8_t>(symbols);
    m[1] = static_cast<uint8_t>(symbols >> 8);
    m[2] = m[3] = 0;
    auto fresh = engine_stream_create();
    expanded alone = expand_coded(*fresh, m, 0);
    auto used = engine_stream_create();
    ASSERT_EQ(expand_coded(*used, coded, zlib_crc(text)).data, text);
    expanded after = expand_coded(*used, m, 0);
    EXPECT_TRUE(alone.data == after.data) << alone.data.size() << " against " << after.data.size();
    EXPECT_EQ(alone.consumed, after.consumed);
    EXPECT_EQ(alone.damaged, after.damaged);
  }
}
