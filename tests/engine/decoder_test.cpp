// The decoder on hand-built streams: trailer recognition, window hand-over and wrap,
// overlapping copies, early completion, the empty final block, testing mode.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

struct decode_case {
  const char* name;
  const char* stream;  // hex
  bytes expected;
  size_t consumed;     // coded bytes the decoder takes
};

bytes repeat(uint8_t b, size_t n) { return bytes(n, b); }

TEST(Decoder, HandBuiltStreams) {
  const decode_case cases[] = {
      // Fixed block "AB": the bits end on a word boundary, so the reader takes the first
      // trailer word (0001) with the last bit and recognises the trailer by its second.
      {"trailer from its second word", "0200 0000 01 7271 0100 01FF EEEE", {'A', 'B'}, 11},
      // Fixed block "A": the flush word holds the padding, the trailer follows whole.
      {"trailer after padding", "0100 0000 01 0071 0100 01FF EEEE", {'A'}, 11},
      // 'x' (code A8), then length 258 (C7, extra 111) at distance 1 (class 0000000,
      // extra 00000000): 259 equal bytes from one overlapping copy.
      {"distance 1 length 258", "0200 0100 01 C7A8 00E0 0000 0100 01FF", repeat('x', 259), 15},
      // A non-last block, then the empty final block; nothing after it is read.
      {"empty final block", "0100 0000 01 0071 0000 00FF 0000 0000 EEEE", {'A'}, 15},
      // Stored block of 3 bytes.
      {"stored", "0300 0000 00 0300 616263 0100 01FF", {'a', 'b', 'c'}, 14},
  };
  auto s = engine_stream_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expanded e = expand_coded(*s, hex(c.stream), zlib_crc(c.expected));
    EXPECT_FALSE(e.damaged);
    EXPECT_TRUE(e.data == c.expected) << to_hex(e.data);
    EXPECT_EQ(e.crc, zlib_crc(c.expected));
    EXPECT_EQ(e.consumed, c.consumed);
  }
}

bytes stored_block(const bytes& data, bool last) {
  bytes b = hex("0100 0000 00");
  b.push_back(static_cast<uint8_t>(data.size()));
  b.push_back(static_cast<uint8_t>(data.size() >> 8));
  b.insert(b.end(), data.begin(), data.end());
  bytes t = last ? hex("0100 01FF") : hex("0000 00FF");
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

TEST(Decoder, WindowHandedOverAt32768AndCopiesWrap) {
  // A stored block of 32,770 bytes fills the window (hand-over of 32,768) and goes on at
  // position 0; then a fixed block copies 4 bytes from distance 5, which reaches back
  // across the wrap point: window bytes 32,765..32,767 and 0.
  bytes data = unique_triples(32770);
  bytes stream = stored_block(data, false);
  // Length 4: symbol 256 (0000000) extra 001; distance 5: class 0000000 extra 00000100.
  bytes tail = hex("0100 0100 01 4000 0002 0100 01FF");
  stream.insert(stream.end(), tail.begin(), tail.end());
  bytes expected = data;
  expected.insert(expected.end(), data.begin() + 32765, data.begin() + 32769);

  auto s = engine_stream_create();
  mem_file archive, output;
  archive.data = stream;
  archive.attach(s->archive);
  output.attach(s->output);
  s->expected_crc = zlib_crc(expected);
  stream_reset(*s);
  entry_expand(*s);
  EXPECT_TRUE(output.data == expected);
  EXPECT_EQ(output.write_sizes, (std::vector<uint32_t>{32768, 6}));
  EXPECT_EQ(s->crc_result, zlib_crc(expected));
}

TEST(Decoder, EntryEndingWithTheWindowSkipsItsTrailer) {
  // 32,768 bytes: the last block ends exactly as the window is handed over; with the
  // CRC-32 matching, the trailer is not read.
  auto s = engine_stream_create();
  bytes data = unique_triples(32768, 5);
  bytes coded = pack_coded(*s, data, 3);
  expanded e = expand_coded(*s, coded, zlib_crc(data));
  EXPECT_TRUE(e.data == data);
  EXPECT_EQ(e.consumed, coded.size() - 4);
  // With another expected CRC the decoder reads on to the trailer.
  expanded other = expand_coded(*s, coded, zlib_crc(data) ^ 1);
  EXPECT_TRUE(other.data == data);
  EXPECT_EQ(other.consumed, coded.size());
}

TEST(Decoder, TestingChecksumsWithoutWriting) {
  auto s = engine_stream_create();
  bytes data = read_host_file("/usr/include/stdio.h");
  bytes coded = pack_coded(*s, data, 4);
  mem_file archive, output;
  archive.data = coded;
  archive.attach(s->archive);
  output.attach(s->output);
  std::vector<int> kinds;
  s->hooks.context = &kinds;
  s->hooks.progress = [](void* c, int kind) { static_cast<std::vector<int>*>(c)->push_back(kind); };
  s->deliver_mode = deliver_test;
  s->expected_crc = zlib_crc(data);
  stream_reset(*s);
  entry_expand(*s);
  EXPECT_TRUE(output.data.empty());
  EXPECT_TRUE(output.write_sizes.empty());
  EXPECT_EQ(s->crc_result, zlib_crc(data));
  EXPECT_EQ(s->bytes_written, data.size());
  EXPECT_EQ(kinds, std::vector<int>((data.size() + 32767) / 32768, progress_test));
}

TEST(Decoder, CommentModeHandsBytesToTheDisplay) {
  auto s = engine_stream_create();
  bytes text = {'h', 'e', 'l', 'l', 'o', '\r', '\n'};
  bytes coded = pack_coded(*s, text, 1);
  mem_file archive;
  archive.data = coded;
  archive.attach(s->archive);
  bytes shown;
  s->hooks.context = &shown;
  s->hooks.comment_show = [](void* c, const uint8_t* d, uint32_t n) {
    static_cast<bytes*>(c)->insert(static_cast<bytes*>(c)->end(), d, d + n);
  };
  s->deliver_mode = deliver_comment;
  s->expected_crc = zlib_crc(text);
  stream_reset(*s);
  entry_expand(*s);
  EXPECT_TRUE(shown == text);
}

TEST(Decoder, ReadCapLimitsEveryRefill) {
  auto s = engine_stream_create();
  bytes data = unique_triples(5000, 3);
  bytes coded = pack_coded(*s, data, 0);
  mem_file archive, output;
  archive.data = coded;
  archive.attach(s->archive);
  output.attach(s->output);
  s->read_cap = 1000;
  s->expected_crc = zlib_crc(data);
  stream_reset(*s);
  entry_expand(*s);
  EXPECT_TRUE(output.data == data);
  ASSERT_GE(archive.read_sizes.size(), 2u);
  for (uint32_t n : archive.read_sizes) EXPECT_EQ(n, 1000u);
  s->read_cap = 0;
}

TEST(Decoder, NextVolumeContinuesTheInput) {
  // The coded stream split in two pieces: when the first runs dry the hook switches the
  // channel to the second and the read is repeated.
  auto s = engine_stream_create();
  bytes data = read_host_file("/usr/include/stdlib.h");
  bytes coded = pack_coded(*s, data, 6);
  struct volumes {
    mem_file parts[2];
    engine_stream* s;
    int switches = 0;
  } v;
  v.s = s.get();
  v.parts[0].data.assign(coded.begin(), coded.begin() + 1234);
  v.parts[1].data.assign(coded.begin() + 1234, coded.end());
  v.parts[0].attach(s->archive);
  mem_file output;
  output.attach(s->output);
  s->hooks.context = &v;
  s->hooks.input_next = [](void* c) {
    auto* vv = static_cast<volumes*>(c);
    if (vv->switches++) return false;
    vv->parts[1].attach(vv->s->archive);
    return true;
  };
  s->expected_crc = zlib_crc(data);
  stream_reset(*s);
  entry_expand(*s);
  EXPECT_EQ(v.switches, 1);
  EXPECT_TRUE(output.data == data);
}

}  // namespace

namespace {

// The symbol whose canonical code begins the `bits`-bit value at `place`; its code
// length in `length`, or -1 when no code does. Codes longer than `bits` are matched by
// their first bits.
int canonical_symbol(const std::vector<uint8_t>& lengths, uint32_t place, uint32_t bits, uint32_t& length) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  for (int l = 1; l < 16; l++) next[l] = (next[l - 1] + count[l - 1]) << 1;
  for (size_t sym = 0; sym < lengths.size(); sym++) {
    uint32_t l = lengths[sym];
    if (l == 0) continue;
    uint32_t code = next[l]++;
    if (l <= bits ? (place >> (bits - l)) == code : (code >> (l - bits)) == place) {
      length = l;
      return static_cast<int>(sym);
    }
  }
  return -1;
}

// The decoding tables against the canonical codes: each place holds the decode of the
// code its bits begin (the byte, or the length or distance base, and the bits taken with
// the extra bits), or 0 where that code is longer than the table, is a length past 258
// or no code begins there. The table held another code before, as from block to block.
TEST(Decoder, TablesHoldTheCanonicalCodes) {
  struct table_case {
    const char* name;
    lookup_kind kind;
    std::vector<std::pair<uint32_t, uint8_t>> codes;  // symbol and code length
  };
  std::vector<std::pair<uint32_t, uint8_t>> one_of_each_length;  // complete, to 15 bits
  for (uint8_t l = 1; l <= 14; l++) one_of_each_length.push_back({l * 21u, l});
  one_of_each_length.push_back({310, 15});
  one_of_each_length.push_back({311, 15});
  std::vector<std::pair<uint32_t, uint8_t>> distances_complete;
  for (uint32_t sym = 0; sym < 32; sym++) distances_complete.push_back({sym * 3, 5});
  const table_case cases[] = {
      {"complete, codes of every length (lengths past 258 among them)", lookup_lit, one_of_each_length},
      {"one code", lookup_lit, {{'A', 1}}},
      {"incomplete with long codes", lookup_lit, {{7, 1}, {300, 13}, {260, 15}, {5, 12}}},
      {"distances, complete", lookup_dist, distances_complete},
      {"distances, incomplete with a long code", lookup_dist, {{0, 2}, {100, 12}, {3, 3}}},
  };
  for (const auto& c : cases) {
    for (bool full_width : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (full_width ? ", full width" : ", narrow"));
      const bool lit = c.kind == lookup_lit;
      const int table_bits = lit ? lit_lookup_bits : dist_lookup_bits;
      std::vector<uint8_t> lengths(lit ? 512 : 256, 0);
      uint32_t max_symbol = 0;
      for (auto [sym, l] : c.codes) {
        lengths[sym] = l;
        max_symbol = std::max(max_symbol, sym);
      }
      std::vector<uint8_t> before(lengths.size(), 0);  // the fixed code's lengths
      for (uint32_t sym = 0; sym < (lit ? 288u : 32u); sym++) before[sym] = lit ? fixed_lit_length(sym) : 5;
      std::vector<uint32_t> table(1u << table_bits);
      decode_code dc;
      ASSERT_TRUE(lookup_build(before.data(), lit ? 287 : 31, dc, table.data(), table_bits, c.kind, true));
      ASSERT_TRUE(lookup_build(lengths.data(), max_symbol, dc, table.data(), table_bits, c.kind, full_width));
      const uint32_t bits = dc.table_bits;
      for (uint32_t place = 0; place < (1u << bits); place++) {
        uint32_t l = 0;
        int sym = canonical_symbol(lengths, place, bits, l);
        uint32_t expected = 0;
        if (sym >= 0 && l <= bits) {
          const uint32_t s = static_cast<uint32_t>(sym);
          if (!lit)
            expected = (((s << distance_extra_bits) + 1) << 16) | (l + distance_extra_bits);
          else if (s < length_symbol_base)
            expected = (s << 16) | 0x8000 | l;
          else if (s <= length_symbol_base + 31)
            expected = ((((s - length_symbol_base) << length_extra_bits) + 3) << 16) | (l + length_extra_bits);
        }
        ASSERT_EQ(table[place], expected) << "place " << place;
      }
    }
  }
}

TEST(Decoder, OverlappingCopiesOfEveryShortPeriod) {
  // Seven literals, then one match of each length at distance d: the output repeats the
  // last d bytes, as a byte-at-a-time copy would.
  auto s = engine_stream_create();
  for (uint16_t d = 1; d <= 20; d++) {
    const uint16_t lengths[] = {3, 7, 8, 9, 15, 16, 17, 40, 258};
    for (uint16_t length : lengths) {
      SCOPED_TRACE("distance " + std::to_string(d) + " length " + std::to_string(length));
      bytes expected;
      mem_file archive;
      archive.attach(s->archive);
      stream_reset(*s);
      fixed_codes_build(*s);
      block_reset(*s);
      for (uint8_t c = 0; c < 20; c++) {
        tally_symbol(*s, 0, static_cast<uint8_t>('a' + c));
        expected.push_back(static_cast<uint8_t>('a' + c));
      }
      tally_symbol(*s, d, static_cast<uint16_t>(length - 3));
      for (uint16_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - d]);
      block_flush(*s, nullptr, static_cast<uint32_t>(expected.size()), true);
      out_flush(*s);
      s->archive = engine_channel{};
      expanded e = expand_coded(*s, archive.data, zlib_crc(expected));
      EXPECT_TRUE(e.data == expected);
    }
  }
}

// Entries of a few hundred to a few thousand bytes code blocks of 128-1,023 symbols,
// often with codes shorter than the decoding tables. Read in pieces of every size, so that
// the input buffer ends at every point of their blocks, they decode to the same bytes and
// hand back the same input position as when read whole.
TEST(Decoder, ShortBlocksInReadsOfEverySize) {
  bytes text = read_host_file("/usr/include/stdlib.h");
  bytes binary = read_host_file("/bin/sh", 60000);
  ASSERT_GE(text.size(), 8000u);
  ASSERT_GE(binary.size(), 30000u);
  struct sample {
    const char* name;
    bytes data;
  };
  bytes letters;
  for (uint32_t i = 0, x = 7; i < 3000; i++, x = x * 1103515245u + 12345u) letters.push_back(static_cast<uint8_t>('a' + (x >> 16) % 9));
  const sample samples[] = {
      {"text 300", bytes(text.begin() + 1000, text.begin() + 1300)},
      {"text 1200", bytes(text.begin() + 2000, text.begin() + 3200)},
      {"text 2800", bytes(text.begin(), text.begin() + 2800)},
      {"text 5500", bytes(text.begin() + 2500, text.begin() + 8000)},
      {"binary 2000", bytes(binary.begin() + 20000, binary.begin() + 22000)},
      {"nine letters 3000", letters},
  };
  const uint32_t read_sizes[] = {1, 2, 3, 5, 8, 13, 16, 61, 100, 255, 1000};
  auto s = engine_stream_create();
  for (const auto& smp : samples) {
    uint32_t crc = zlib_crc(smp.data);
    for (int level : {0, 3, 7}) {
      bytes coded = pack_coded(*s, smp.data, level);
      expanded whole = expand_coded(*s, coded, crc);
      SCOPED_TRACE(std::string(smp.name) + " level " + std::to_string(level));
      ASSERT_FALSE(whole.damaged);
      ASSERT_TRUE(whole.data == smp.data);
      for (uint32_t n : read_sizes) {
        SCOPED_TRACE("reads of " + std::to_string(n));
        expanded e = expand_coded(*s, coded, crc, nullptr, false, 0, n);
        EXPECT_FALSE(e.damaged);
        EXPECT_EQ(e.crc, crc);
        EXPECT_TRUE(e.data == smp.data);
        EXPECT_EQ(e.consumed, whole.consumed);
      }
    }
  }
}

// Distances past the farthest the coder reaches (32,506) come only from damaged streams.
// Whatever matches came before, every distance up to 32,768 reads what a byte-at-a-time
// copy in the circular window reads: before this entry's first byte, the zeros of a
// fresh stream, not bytes a fast copy wrote past an earlier match.
TEST(Decoder, FarDistancesReadWhatAByteAtATimeCopyReads) {
  struct match {
    uint16_t distance, length;
  };
  struct far_case {
    const char* name;
    std::vector<match> matches;  // after 40 distinct literals
  };
  const far_case cases[] = {
      {"32,761 after a short match", {{20, 3}, {32761, 3}}},
      {"32,731 after a short match", {{20, 3}, {32731, 5}}},
      {"32,768 after a long match", {{9, 60}, {32768, 4}}},
      {"32,740 after a match at distance 1", {{1, 3}, {32740, 8}}},
      {"two far matches", {{16, 16}, {32750, 3}, {32767, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = engine_stream_create();  // a fresh window: zeros
    std::vector<uint8_t> window(32768, 0);
    uint32_t wp = 0;
    bytes expected;
    auto put = [&](uint8_t b) {
      window[wp] = b;
      wp = (wp + 1) & 32767;
      expected.push_back(b);
    };
    mem_file archive;
    archive.attach(s->archive);
    stream_reset(*s);
    block_reset(*s);
    for (uint8_t b = 1; b <= 40; b++) {
      tally_symbol(*s, 0, b);
      put(b);
    }
    for (const match& m : c.matches) {
      tally_symbol(*s, m.distance, static_cast<uint16_t>(m.length - 3));
      for (uint16_t i = 0; i < m.length; i++) put(window[(wp - m.distance) & 32767]);
    }
    block_flush(*s, nullptr, static_cast<uint32_t>(expected.size()), true);
    out_flush(*s);
    s->archive = engine_channel{};
    expanded e = expand_coded(*s, archive.data, zlib_crc(expected));
    EXPECT_FALSE(e.damaged);
    EXPECT_TRUE(e.data == expected) << to_hex(e.data, 80);
  }
}

// The symbol loops are built for any x86-64 and for the processor's level; both decode
// every stream alike: bytes, CRC-32, the damage flag and the input position, intact and
// damaged, read whole and in pieces.
TEST(Decoder, BothBuildsOfTheSymbolLoopsAgree) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (!__builtin_cpu_supports("x86-64-v3")) GTEST_SKIP() << "this processor has only the portable build";
#else
  GTEST_SKIP() << "this compiler makes only the portable build";
#endif
  bytes text = read_host_file("/usr/include/stdlib.h");
  bytes binary = read_host_file("/bin/sh", 200000);
  ASSERT_GE(text.size(), 8000u);
  auto s = engine_stream_create();
  std::vector<bytes> streams;
  for (int level : {0, 3, 7}) {
    streams.push_back(pack_coded(*s, text, level));
    streams.push_back(pack_coded(*s, binary, level));
    streams.push_back(pack_coded(*s, bytes(text.begin(), text.begin() + 700), level));
  }
  uint32_t x = 12345;
  for (size_t k = 0, n = streams.size(); k < n; k++) {
    for (int flips = 0; flips < 6; flips++) {
      bytes m = streams[k];
      for (int j = 0; j <= flips % 3; j++) {
        x = x * 1103515245u + 12345u;
        m[(x >> 8) % m.size()] ^= static_cast<uint8_t>(1u << (x >> 28) % 8);
      }
      streams.push_back(m);
    }
  }
  for (size_t k = 0; k < streams.size(); k++) {
    for (uint32_t read_size : {0u, 7u, 300u}) {
      SCOPED_TRACE("stream " + std::to_string(k) + " reads of " + std::to_string(read_size));
      // A fresh stream for each, so that bytes before the entry read alike.
      auto a = engine_stream_create();
      auto b = engine_stream_create();
      bool before = decoder_portable_loops(true);
      expanded portable = expand_coded(*a, streams[k], 0, nullptr, false, 0, read_size);
      decoder_portable_loops(false);
      expanded chosen = expand_coded(*b, streams[k], 0, nullptr, false, 0, read_size);
      decoder_portable_loops(before);
      EXPECT_TRUE(portable.data == chosen.data);
      EXPECT_EQ(portable.crc, chosen.crc);
      EXPECT_EQ(portable.damaged, chosen.damaged);
      EXPECT_EQ(portable.consumed, chosen.consumed);
    }
  }
}

}  // namespace
