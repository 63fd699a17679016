// Packing one entry on many threads gives byte for byte the entry of one thread.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace {

// Packs the same bytes with one thread on one stream and with several on another, and expects
// identical archives. Inputs come from host files, generated runs, random bytes and zeros, with
// sizes placed around chunk and segment boundaries, where separately parsed pieces have to be
// joined. Streams are often kept from one pack to the next, so state left by an earlier entry
// would show as a difference too.
constexpr uint32_t chunk = 262144;  // the smallest chunk, so that small files have many

// The tests fill the options by position: threads, chunk size, index of a chunk to refuse or -1
// for none, a report to fill, and segment size.
packed_entry pack_on_threads(engine_stream& s, const bytes& data, int level, const parallel_pack_options& o,
                             const char* password = nullptr) {
  return pack_bytes(s, data, level, password, &o);
}

// Regular files under dir, sorted by name, joined until `size` bytes.
bytes host_corpus(const std::string& dir, size_t size) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives names in no set order; sorting makes the corpus the same on every run over the
  // same files.
  std::sort(names.begin(), names.end());
  bytes out;
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (n[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bytes b = read_host_file(path, size - out.size());
    out.insert(out.end(), b.begin(), b.end());
    if (out.size() >= size) break;
  }
  return out;
}

bytes random_bytes(size_t n, uint32_t seed) {
  bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods;
    // bit 0 simply alternates.
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

// Long runs of a few values with short noisy stretches: long matches at every level.
bytes runs(size_t n) {
  bytes out;
  uint32_t x = 7;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    // Runs are 1 to 3000 bytes long, so many exceed the longest match of 258. Both the run and the
    // noise after it stop at n, which makes the result exactly n bytes.
    size_t len = 1 + (x >> 16) % 3000;
    uint8_t v = static_cast<uint8_t>((x >> 8) % 4);
    out.insert(out.end(), std::min(len, n - out.size()), v);
    for (int i = 0; i < 5 && out.size() < n; i++) out.push_back(static_cast<uint8_t>(x >> (i * 4)));
  }
  return out;
}

struct sample {
  std::string name;
  bytes data;
};

std::vector<sample> samples() {
  std::vector<sample> all;
  all.push_back({"text", host_corpus("/usr/include", 3 * chunk + 4321)});
  all.push_back({"binary", host_corpus("/usr/bin", 4 * chunk)});
  all.push_back({"runs", runs(3 * chunk + 100)});
  all.push_back({"random", random_bytes(2 * chunk + 5, 3)});
  // Text and binary joined: the kind of data changes within a chunk.
  bytes mixed = host_corpus("/usr/include", chunk + 1000);
  bytes bin = host_corpus("/usr/lib/x86_64-linux-gnu", 2 * chunk);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  all.push_back({"mixed", mixed});
  return all;
}

TEST(ParallelParse, EveryLevelGivesTheBytesOfOneThread) {
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  for (const sample& smp : samples()) {
    // A missing or small host directory gives fewer bytes than asked for; the test stops here
    // instead of comparing packs with too little to split.
    ASSERT_GE(smp.data.size(), 2 * chunk) << smp.name;
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(smp.name + " level " + std::to_string(level));
      packed_entry expected = pack_bytes(*one, smp.data, level);
      parallel_pack_report report;
      packed_entry got = pack_on_threads(*many, smp.data, level, {4, chunk, -1, &report});
      // The division rounds down, so a remainder is not a chunk of its own: 3 * chunk + 4321 bytes
      // of text count as 3 chunks.
      EXPECT_EQ(report.chunks, smp.data.size() / chunk);
      EXPECT_TRUE(got.archive == expected.archive);
      EXPECT_EQ(many->crc_result, zlib_crc(smp.data));
      EXPECT_EQ(many->entry_source_size, smp.data.size());
    }
  }
}

TEST(ParallelParse, SizesAroundChunkBoundariesAndThreadCounts) {
  bytes text = host_corpus("/usr/include", 4 * chunk + 300);
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  struct row {
    size_t size;
    int threads;
  };
  // By size / chunk, 2 * chunk - 1 is one chunk and 2 * chunk is two, so neighbouring rows change
  // the split. 3 * chunk + 261 and + 262 lie either side of the 262 bytes of lookahead the parse
  // refills to. The rows with 8 threads have more threads than chunks.
  const row rows[] = {
      {0, 3},         {1, 3},           {chunk - 1, 3},     {chunk, 3},         {2 * chunk - 1, 2},
      {2 * chunk, 2}, {2 * chunk + 1, 2}, {3 * chunk + 261, 8}, {3 * chunk + 262, 8}, {4 * chunk + 300, 3},
  };
  for (const row& r : rows) {
    bytes data(text.begin(), text.begin() + static_cast<long>(r.size));
    for (int level : {1, 4, 6}) {
      SCOPED_TRACE("size " + std::to_string(r.size) + " threads " + std::to_string(r.threads) + " level " +
                   std::to_string(level));
      EXPECT_TRUE(pack_on_threads(*many, data, level, {r.threads, chunk, -1}).archive ==
                  pack_bytes(*one, data, level).archive);
    }
  }
}

TEST(ParallelParse, PasswordAndAnUsedStreamGiveTheSameBytes) {
  bytes text = host_corpus("/usr/include", 3 * chunk);
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  // The parallel stream has just unpacked an entry: nothing of it may leak into packing.
  packed_entry small = pack_bytes(*one, read_host_file("/usr/include/stdio.h"), 5);
  expand_coded(*many, small.coded, small.header.crc);
  std::strcpy(one->password, "Secret9");
  // The check byte is computed from the stream alone, so the password has to be copied into it
  // first.
  uint8_t check = password_check_byte(*one);
  for (int level : {2, 7}) {
    SCOPED_TRACE("level " + std::to_string(level));
    packed_entry expected = pack_bytes(*one, text, level, "Secret9");
    packed_entry got = pack_on_threads(*many, text, level, {3, chunk, -1}, "Secret9");
    EXPECT_TRUE(got.archive == expected.archive);
    size_t start = entry_header_size + got.header.name_length;
    bytes coded(got.archive.begin() + static_cast<long>(start), got.archive.end());
    EXPECT_TRUE(expand_coded(*one, coded, got.header.crc, "Secret9", true, check).data == text);
  }
}

TEST(ParallelParse, AChunkThatIsNeverMetIsParsedByTheParseBeforeIt) {
  bytes text = host_corpus("/usr/include", 4 * chunk);
  bytes bin = host_corpus("/usr/bin", 4 * chunk);
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  for (int refused : {1, 2, 3}) {
    for (int level : {0, 3, 7}) {
      SCOPED_TRACE("refused chunk " + std::to_string(refused) + " level " + std::to_string(level));
      parallel_pack_report report;
      EXPECT_TRUE(pack_on_threads(*many, text, level, {2, chunk, refused, &report}).archive ==
                  pack_bytes(*one, text, level).archive);
      EXPECT_EQ(report.chunks, 4u);
      // Of the four chunks the first starts the entry and needs no joining, and one is refused,
      // which leaves at most 3 - 1 = 2.
      EXPECT_LE(report.joined, 2u);  // the refused chunk is never taken up
      EXPECT_TRUE(pack_on_threads(*many, bin, level, {5, chunk, refused}).archive ==
                  pack_bytes(*one, bin, level).archive);
    }
  }
}

// A segment of two chunks: the source is read, joined, coded and given back in many
// rounds, and the joined parse crosses the end of a segment again and again.
constexpr uint32_t segment = 2 * chunk;
constexpr uint32_t literal_block = 32767;  // symbols in a full block

TEST(ParallelParse, ManySegmentsGiveTheBytesOfOneThreadAtEveryLevel) {
  bytes text = host_corpus("/usr/include", 7 * chunk + 1234);
  // 6 * chunk + 100 leaves 100 bytes after a chunk's start, fewer than the 262 of lookahead. 24 *
  // literal_block is 786408, just 24 bytes short of three chunks and so near the middle of the
  // second segment.
  const std::vector<sample> rows = {
      {"text", text},
      {"random", random_bytes(5 * chunk + 7, 11)},
      {"runs", runs(6 * chunk)},
      {"zeros", bytes(6 * chunk + 3, 0)},
      // The source ends within the reach of a chunk's start, or just past a segment.
      {"ends in reach", bytes(text.begin(), text.begin() + 6 * chunk + 100)},
      {"segments less one", bytes(text.begin(), text.begin() + 2 * segment - 1)},
      {"segments", bytes(text.begin(), text.begin() + 2 * segment)},
      {"segments and one", bytes(text.begin(), text.begin() + 2 * segment + 1)},
      // Literal blocks that end one byte before, at, and one byte after the source's end.
      {"blocks end before", random_bytes(24 * literal_block + 1, 5)},
      {"blocks end at", random_bytes(24 * literal_block, 5)},
      {"blocks end after", random_bytes(24 * literal_block - 1, 5)},
  };
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  for (const sample& r : rows) {
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(r.name + " level " + std::to_string(level));
      parallel_pack_options o{4, chunk, -1, nullptr, segment};
      packed_entry got = pack_on_threads(*many, r.data, level, o);
      EXPECT_TRUE(got.archive == pack_bytes(*one, r.data, level).archive);
      EXPECT_EQ(many->crc_result, zlib_crc(r.data));
    }
  }
}

TEST(ParallelParse, ManySegmentsWithAChunkNeverMet) {
  bytes text = host_corpus("/usr/include", 8 * chunk);
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  // With two chunks to a segment, chunk 1 ends the first segment, 4 opens the third and 7 is the
  // last of all, so a refusal is tried on both sides of a segment's edge.
  for (int refused : {1, 4, 7}) {
    for (int level : {1, 5}) {
      SCOPED_TRACE("refused chunk " + std::to_string(refused) + " level " + std::to_string(level));
      parallel_pack_options o{3, chunk, refused, nullptr, segment};
      EXPECT_TRUE(pack_on_threads(*many, text, level, o).archive == pack_bytes(*one, text, level).archive);
    }
  }
}

// A file that shrank or grew after its size was taken: the entry holds what was read,
// as one thread packs it.
TEST(ParallelParse, ASourceShorterOrLongerThanAnnouncedGivesTheBytesOfOneThread) {
  bytes text = host_corpus("/usr/include", 6 * chunk + 77);
  const int64_t size = static_cast<int64_t>(text.size());
  struct row {
    const char* name;
    int64_t announced;
  };
  // With the full 6 * chunk + 77 bytes of text, size - 1000 falls below the sixth boundary: the
  // announced size divides into 5 chunks, the real one into 6.
  const row rows[] = {{"a chunk short", size + chunk}, {"far short", 3 * size}, {"a little longer", size - 1000}};
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  for (const row& r : rows) {
    for (int level : {1, 3, 7}) {
      SCOPED_TRACE(std::string(r.name) + " level " + std::to_string(level));
      parallel_pack_options o{4, chunk, -1, nullptr, segment};
      packed_entry got = pack_bytes(*many, text, level, nullptr, &o, r.announced);
      // The single thread is given the same wrong size, so whatever the announced size changes in
      // the entry is expected on both sides.
      EXPECT_TRUE(got.archive == pack_bytes(*one, text, level, nullptr, nullptr, r.announced).archive);
      EXPECT_EQ(many->entry_source_size, text.size());
    }
  }
}

TEST(ParallelParse, TheSymbolTraceIsThatOfOneThread) {
  bytes text = host_corpus("/usr/include", 5 * chunk + 99);
  using trace = std::vector<std::pair<uint16_t, uint16_t>>;
  auto follow = [](engine_stream& s, trace& t) {
    s.hooks.context = &t;
    // The hook appends without a lock, so its calls must come one at a time and in source order
    // for the lists to agree. Streams and vectors are both made anew for each level, so no later
    // pack calls a hook whose vector is gone.
    s.hooks.symbol_trace = [](void* c, uint16_t d, uint16_t v) { static_cast<trace*>(c)->push_back({d, v}); };
  };
  for (int level : {2, 6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto one = engine_stream_create();
    auto many = engine_stream_create();
    trace expected, got;
    follow(*one, expected);
    follow(*many, got);
    pack_bytes(*one, text, level);
    pack_on_threads(*many, text, level, {4, chunk, -1, nullptr, segment});
    // Two empty traces would be equal as well, so a hook that is never called fails here; the full
    // text demands more than 1310819 / 20 = 65540 symbols.
    EXPECT_GT(expected.size(), text.size() / 20);
    EXPECT_TRUE(got == expected);
  }
}

TEST(ParallelParse, OneThreadIsThePlainPath) {
  bytes text = host_corpus("/usr/include", 2 * chunk);
  auto one = engine_stream_create();
  auto many = engine_stream_create();
  // One thread with options given must match a pack that gets no options at all.
  EXPECT_TRUE(pack_on_threads(*many, text, 3, {1, chunk, -1}).archive == pack_bytes(*one, text, 3).archive);
}

}  // namespace
