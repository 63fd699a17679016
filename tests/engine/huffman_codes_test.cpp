// Code construction (tie-breaks, the 15-bit limit, canonical values) and the
// predictor-coded code-length sections.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

struct built_code {
  huffman_code code{};
  uint16_t max_symbol = 0;
};

built_code build(engine_stream& s, const std::vector<std::pair<uint16_t, uint16_t>>& symbol_freq, uint32_t places = lit_places) {
  std::vector<uint16_t> freq(places, 0);
  for (auto [sym, f] : symbol_freq) freq[sym] = f;
  fixed_codes_build(s);
  block_reset(s);
  built_code b;
  b.max_symbol = code_build(s, freq.data(), places, places == lit_places ? s.work.fixed_lit : s.work.fixed_dist, b.code);
  return b;
}

std::vector<std::pair<uint16_t, uint16_t>> fibonacci(int n) {
  std::vector<std::pair<uint16_t, uint16_t>> v;
  uint32_t a = 1, b = 1;
  for (int k = 0; k < n; k++) {
    v.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(a)});
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  return v;
}

uint32_t kraft(const huffman_code& c, uint32_t places) {
  uint32_t sum = 0;
  for (uint32_t s = 0; s < places; s++)
    if (c.length[s]) sum += 1u << (15 - c.length[s]);
  return sum;
}

TEST(CodeBuild, OneUsedSymbolHasLengthOneAndCodeZero) {
  auto s = engine_stream_create();
  const uint16_t symbols[] = {0, 65, 300};
  for (uint16_t sym : symbols) {
    SCOPED_TRACE(sym);
    built_code b = build(*s, {{sym, 9}});
    EXPECT_EQ(b.max_symbol, sym);
    EXPECT_EQ(b.code.length[sym], 1);
    EXPECT_EQ(b.code.value[sym], 0);
  }
}

TEST(CodeBuild, TwoUsedSymbolsGetOneBitEach) {
  auto s = engine_stream_create();
  for (auto [fa, fb] : {std::pair{5, 100}, std::pair{100, 5}, std::pair{7, 7}}) {
    SCOPED_TRACE(std::to_string(fa) + "/" + std::to_string(fb));
    built_code b = build(*s, {{7, static_cast<uint16_t>(fa)}, {300, static_cast<uint16_t>(fb)}});
    EXPECT_EQ(b.code.length[7], 1);
    EXPECT_EQ(b.code.length[300], 1);
    EXPECT_EQ(b.code.value[7], 0);
    EXPECT_EQ(b.code.value[300], 1);
  }
}

TEST(CodeBuild, EqualFrequenciesBreakTiesByList) {
  // Five equal counts: list E D C B A (higher symbol first). Merges: E+D, C+B, then A
  // with (C+B), then the two subtrees: A, D, E get 2 bits, B and C 3 bits.
  auto s = engine_stream_create();
  built_code b = build(*s, {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}, {'E', 1}});
  const uint8_t expected_length[] = {2, 3, 3, 2, 2};
  const uint16_t expected_value[] = {0b00, 0b110, 0b111, 0b01, 0b10};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.code.length['A' + i], expected_length[i]);
    EXPECT_EQ(b.code.value['A' + i], expected_value[i]);
  }
}

struct limit_case {
  int symbols;
  std::vector<uint8_t> lengths;  // of symbols 0, 1, 2, ...
};

TEST(CodeBuild, FibonacciFrequenciesAreLimitedTo15Bits) {
  // Fibonacci counts make a chain: symbols 0 and 1 sit deepest, symbol k >= 2 at depth
  // n - k. Repair until the code fits, then hand out lengths from the least frequent
  // symbol (list order 1, 0, 2, 3, ...):
  //  17: 2 clipped, count[15] = 3 -> one step: 15 x4, 14 x0, 13..1 one each.
  //  19: 4 clipped, count[15] = 5, three steps -> 15 x6, 14 x1, 13 x0, 12..1 one each.
  //  21: 6 clipped, count[15] = 7, five steps -> 15 x8, 13 x2, 11..1 one each.
  const limit_case cases[] = {
      {17, {15, 15, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {19, {15, 15, 15, 15, 15, 15, 14, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {21, {15, 15, 15, 15, 15, 15, 15, 15, 13, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  auto s = engine_stream_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbols);
    built_code b = build(*s, fibonacci(c.symbols));
    for (int k = 0; k < c.symbols; k++) EXPECT_EQ(b.code.length[k], c.lengths[k]) << "symbol " << k;
    EXPECT_EQ(kraft(b.code, lit_places), 1u << 15);
  }
}

TEST(CodeBuild, FibonacciBlocksDecode) {
  // Blocks whose literal code needed the length limit decode to the same bytes.
  auto s = engine_stream_create();
  for (int n : {17, 19, 20, 21}) {
    SCOPED_TRACE(n);
    bytes data;
    auto f = fibonacci(n);
    // Symbol k appears Fib(k) times, interleaved.
    for (uint32_t round = 0; round < f.back().second; round++)
      for (auto [sym, count] : f)
        if (round < count) data.push_back(static_cast<uint8_t>(sym * 11));
    mem_file archive;
    archive.attach(s->archive);
    stream_reset(*s);
    fixed_codes_build(*s);
    block_reset(*s);
    for (uint8_t b : data) tally_symbol(*s, 0, b);
    block_flush(*s, nullptr, static_cast<uint32_t>(data.size()), true);
    out_flush(*s);
    s->archive = engine_channel{};
    EXPECT_EQ(archive.data[4], 2);  // dynamic
    expanded e = expand_coded(*s, archive.data, zlib_crc(data));
    EXPECT_FALSE(e.damaged);
    EXPECT_TRUE(e.data == data);
  }
}

TEST(CodeBuild, FixedCodeValuesAreCanonical) {
  auto s = engine_stream_create();
  fixed_codes_build(*s);
  const struct {
    int symbol, length, value;
  } rows[] = {{0, 8, 0x30}, {143, 8, 0xBF}, {144, 9, 0x190}, {255, 9, 0x1FF},
              {256, 7, 0}, {279, 7, 23}, {280, 8, 0xC0}, {287, 8, 0xC7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.symbol);
    EXPECT_EQ(s->work.fixed_lit.length[r.symbol], r.length);
    EXPECT_EQ(s->work.fixed_lit.value[r.symbol], r.value);
  }
  for (int d = 0; d < 128; d++) EXPECT_EQ(s->work.fixed_dist.value[d], d);
  EXPECT_EQ(s->work.fixed_dist.length[128], 0);
}

TEST(Predictor, PacksTheExamples) {
  const struct {
    const char* name;
    bytes input;
    const char* packed;
  } cases[] = {
      {"8 zeros", bytes(8, 0), "FF"},
      {"3 x 88", bytes(3, 0x88), "00 88 88 88"},
      {"10 x 88", bytes(10, 0x88), "F0 88 88 88 88 03"},
      {"16 x 88", bytes(16, 0x88), "F0 88 88 88 88 FF"},
  };
  auto s = engine_stream_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes out(64);
    uint32_t n = predictor_pack(*s, c.input.data(), static_cast<uint32_t>(c.input.size()), out.data());
    out.resize(n);
    EXPECT_EQ(to_hex(out), to_hex(hex(c.packed)));
    // Unpacking gives the input back, plus one zero byte when the last group is short.
    out.resize(n + 16, 0);
    bytes back(64);
    int e = predictor_unpack(*s, out.data(), n, back.data(), 2002);
    size_t produced = static_cast<size_t>(e + 1);
    EXPECT_EQ(produced, c.input.size() + (c.input.size() % 8 ? 1 : 0));
    EXPECT_TRUE(std::equal(c.input.begin(), c.input.end(), back.begin()));
  }
}

TEST(LengthSection, SizesAndReadBack) {
  // Packed bytes M / 2 + 2; read back, e = packed count when that is not a multiple of
  // 8 (one zero byte more), else packed count - 1; the reader's max symbol is 2e.
  const struct {
    uint32_t max_symbol, packed, reader_max;
  } cases[] = {{0, 2, 4}, {12, 8, 14}, {13, 8, 14}, {255, 129, 258}, {287, 145, 290}};
  auto s = engine_stream_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_symbol);
    huffman_code code{};
    for (uint32_t sym = 0; sym <= c.max_symbol; sym++) code.length[sym] = static_cast<uint8_t>(1 + (sym * 7) % 15);
    mem_file archive;
    archive.attach(s->archive);
    stream_reset(*s);
    lengths_send(*s, code, c.max_symbol);
    out_flush(*s);
    uint32_t n = archive.data[0] | (archive.data[1] << 8);
    ASSERT_EQ(archive.data.size(), 2 + n);
    bytes section(archive.data.begin() + 2, archive.data.end());
    section.resize(n + 16, 0);
    bytes unpacked(3000);
    int e = predictor_unpack(*s, section.data(), n, unpacked.data(), 2002);
    EXPECT_EQ(static_cast<uint32_t>(e), c.reader_max / 2);
    EXPECT_GE(static_cast<uint32_t>(e) + 1, c.packed);

    archive.position = 0;
    s->input_fill = s->input_position = 0;
    s->read_cap = 0;
    int max = lengths_read(*s, lit_places);
    EXPECT_EQ(max, static_cast<int>(c.reader_max));
    for (uint32_t sym = 0; sym <= c.reader_max + 1; sym++)
      EXPECT_EQ(s->work.section_lengths[sym], sym <= c.max_symbol ? code.length[sym] : 0) << sym;
    s->archive = engine_channel{};
  }
}

TEST(LengthSection, RefusesSectionsTooLongOrTooWide) {
  auto s = engine_stream_create();
  const struct {
    const char* name;
    bytes stream;
    uint32_t places;
  } cases[] = {
      {"stated length over 3000", hex("B90B"), lit_places},                 // 3001
      {"empty section", hex("0000"), lit_places},
      {"lengths past the alphabet", [] {
         bytes b = hex("0000");  // 5 groups of 8 literals: e = 39, lengths up to symbol 79
         for (int i = 0; i < 5; i++) {
           b.push_back(0x00);
           for (int k = 0; k < 8; k++) b.push_back(static_cast<uint8_t>(0x11 + i * 8 + k));
         }
         b[0] = static_cast<uint8_t>(b.size() - 2);
         return b;
       }(), 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mem_file archive;
    archive.data = c.stream;
    archive.attach(s->archive);
    stream_reset(*s);
    EXPECT_EQ(lengths_read(*s, c.places), -1);
    s->archive = engine_channel{};
  }
}

}  // namespace
