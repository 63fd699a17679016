// Round trips through the packer and the decoder at every level, over real files of this
// machine and synthetic edge cases, checked byte for byte and against zlib's CRC-32.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "engine_test_support.h"

namespace {

struct sample {
  std::string name;
  bytes data;
};

bytes first_regular_file(const char* dir, const char* suffix, size_t min_size) {
  DIR* d = opendir(dir);
  if (!d) return {};
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (n.size() < std::strlen(suffix) || n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) != 0) continue;
    std::string path = std::string(dir) + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) < min_size) continue;
    return read_host_file(path, 400000);
  }
  return {};
}

std::vector<sample> samples() {
  std::vector<sample> v;
  std::mt19937 rng(1997);
  bytes random(100000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  v.push_back({"random 100000", random});
  v.push_back({"zeros 200000", bytes(200000, 0)});
  v.push_back({"one byte", bytes{0x41}});
  v.push_back({"two bytes", bytes{0x00, 0x01}});
  v.push_back({"32767 literals", unique_triples(32767)});
  v.push_back({"32768 literals", unique_triples(32768)});
  bytes text;
  for (const char* f : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/unistd.h"}) {
    bytes b = read_host_file(f);
    text.insert(text.end(), b.begin(), b.end());
  }
  v.push_back({"usr/include text", text});
  bytes big = first_regular_file("/usr/lib/x86_64-linux-gnu", ".so", 150000);
  if (big.empty()) big = first_regular_file("/usr/bin", "", 150000);
  v.push_back({"usr/lib binary", big});
  bytes mixed;  // text, then zeros, then random: blocks of every type in one entry
  mixed.insert(mixed.end(), text.begin(), text.begin() + std::min<size_t>(text.size(), 40000));
  mixed.insert(mixed.end(), 70000, 0);
  mixed.insert(mixed.end(), random.begin(), random.begin() + 50000);
  v.push_back({"mixed", mixed});
  // 600 letters of 12, then copies of them to 70,000 bytes: a short dynamic block (narrow
  // tables) whose long matches run over two window hand-overs.
  bytes repeated;
  for (int i = 0; i < 600; i++) repeated.push_back(static_cast<uint8_t>('a' + rng() % 12));
  while (repeated.size() < 70000) repeated.push_back(repeated[repeated.size() - 600]);
  v.push_back({"short block over hand-overs", repeated});
  return v;
}

TEST(RoundTrip, EveryLevelRestoresEveryByte) {
  auto stream = engine_stream_create();
  for (const auto& smp : samples()) {
    ASSERT_FALSE(smp.data.empty()) << smp.name;
    uint32_t crc = zlib_crc(smp.data);
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(smp.name + " level " + std::to_string(level));
      packed_entry p = pack_bytes(*stream, smp.data, level);
      EXPECT_EQ(p.header.crc, crc);
      EXPECT_EQ(p.header.unpacked_size, smp.data.size());
      EXPECT_EQ(p.header.entry_length, p.archive.size());
      EXPECT_TRUE(entry_check_ok(p.header));
      expanded e = expand_coded(*stream, p.coded, crc);
      EXPECT_FALSE(e.damaged);
      EXPECT_EQ(e.crc, crc);
      ASSERT_EQ(e.data.size(), smp.data.size());
      EXPECT_TRUE(e.data == smp.data);
    }
  }
}

TEST(RoundTrip, SameFileGivesSameBytesWhateverCameBefore) {
  // The window is never read stale: packing after a large entry gives the bytes that a
  // fresh stream gives.
  auto fresh = engine_stream_create();
  auto used = engine_stream_create();
  bytes noise(120000);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  bytes small = read_host_file("/usr/include/stdio.h", 3000);
  for (int level = 0; level <= 7; level++) {
    SCOPED_TRACE(level);
    pack_bytes(*used, noise, level);
    EXPECT_TRUE(pack_coded(*used, small, level) == pack_coded(*fresh, small, level));
  }
}

TEST(RoundTrip, PackingAfterUnpackingGivesAFreshStreamsBytes) {
  // Decoding writes the same window the match finder packs in; none of it may show in
  // the next entry packed on that stream.
  struct row {
    const char* name;
    bytes unpacked;  // packed at unpack_level, then unpacked on the used stream
    int unpack_level;
    bytes packed;  // then packed at every level on it
  };
  std::mt19937 rng(11);
  bytes noise(50000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  const row rows[] = {
      // Found by the round-trip fuzz target: one byte of the packed entry differed.
      {"fuzz case", hex("20 08 28 08 28 0a 00 00 00 00 08 28 08"), 0, hex("01 01 00 00 00 00 00 00 19 00 00 00 00")},
      {"noise then header", noise, 7, read_host_file("/usr/include/stdio.h", 5000)},
      {"header then zeros", read_host_file("/usr/include/stdlib.h"), 3, bytes(300, 0)},
  };
  auto fresh = engine_stream_create();
  auto used = engine_stream_create();
  for (const row& r : rows) {
    for (int level = 0; level <= 7; level++) {
      SCOPED_TRACE(std::string(r.name) + " level " + std::to_string(level));
      packed_entry earlier = pack_bytes(*fresh, r.unpacked, r.unpack_level);
      ASSERT_TRUE(expand_coded(*used, earlier.coded, earlier.header.crc).data == r.unpacked);
      EXPECT_EQ(to_hex(pack_bytes(*used, r.packed, level).archive, 1 << 20),
                to_hex(pack_bytes(*fresh, r.packed, level).archive, 1 << 20));
    }
  }
}

TEST(RoundTrip, SmallEntriesInARowGiveAFreshStreamsBytes) {
  // After a small entry only its own strings' hash heads are cleared: every entry of a
  // run of small and not so small ones, on one stream, is the one a fresh stream makes.
  bytes text = read_host_file("/usr/include/stdlib.h");
  auto piece = [&](size_t at, size_t n) {
    return bytes(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + n));
  };
  const std::vector<bytes> run = {piece(0, 100),    piece(50, 100),   bytes{},          piece(7, 1),
                                  piece(9, 2),      piece(11, 3),     piece(300, 2047), piece(300, 2048),
                                  piece(301, 2049), piece(1000, 140), bytes(500, 'x'),  piece(0, 3000),
                                  piece(5, 60),
                                  // The last strings of an entry hash with the zeros past its
                                  // end; the next entry meets those hashes at the same places.
                                  bytes{'a', 'b', 'c', 'Q'}, bytes{'a', 'b', 'c', 'Q', 0, 0, 0, 'Q', 0, 0, 0},
                                  bytes{'a', 'b', 'Q', 'R'}, bytes{'a', 'b', 'Q', 'R', 0, 0, 'Q', 'R', 0, 0}};
  auto fresh = engine_stream_create();
  auto used = engine_stream_create();
  for (int level = 0; level <= 7; level++) {
    for (size_t i = 0; i < run.size(); i++) {
      SCOPED_TRACE("level " + std::to_string(level) + " entry " + std::to_string(i));
      EXPECT_EQ(to_hex(pack_bytes(*used, run[i], level).archive, 1 << 20),
                to_hex(pack_bytes(*fresh, run[i], level).archive, 1 << 20));
      fresh = engine_stream_create();
    }
  }
}

TEST(RoundTrip, TwoStreamsSideBySide) {
  auto a = engine_stream_create();
  auto b = engine_stream_create();
  bytes text = read_host_file("/usr/include/stdlib.h");
  bytes coded_a = pack_coded(*a, text, 7);
  bytes coded_b = pack_coded(*b, text, 2);
  EXPECT_TRUE(expand_coded(*b, coded_a, zlib_crc(text)).data == text);
  EXPECT_TRUE(expand_coded(*a, coded_b, zlib_crc(text)).data == text);
}

TEST(RoundTrip, TwoStreamsOnTwoThreadsGiveTheBytesEachGivesAlone) {
  // The shape of parallel packing: each worker owns a stream and packs different files
  // at the same time as the other; every entry must be the one a lone stream makes.
  struct job {
    const sample* smp;
    int level;
  };
  std::vector<sample> all = samples();
  std::vector<job> jobs[2];
  for (size_t i = 0; i < all.size(); i++)
    for (int level : {0, 3, 7}) jobs[i % 2].push_back({&all[i], (level + static_cast<int>(i)) % 8});
  std::vector<packed_entry> alone[2];
  {
    auto lone = engine_stream_create();
    for (int t = 0; t < 2; t++)
      for (const job& j : jobs[t]) alone[t].push_back(pack_bytes(*lone, j.smp->data, j.level));
  }

  std::vector<packed_entry> together[2];
  std::vector<expanded> unpacked[2];
  std::atomic<int> ready{0};
  auto worker = [&](int t) {
    auto s = engine_stream_create();
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // start both at once
    for (const job& j : jobs[t]) {
      together[t].push_back(pack_bytes(*s, j.smp->data, j.level));
      unpacked[t].push_back(expand_coded(*s, together[t].back().coded, together[t].back().header.crc));
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();

  for (int t = 0; t < 2; t++) {
    ASSERT_EQ(together[t].size(), jobs[t].size());
    for (size_t i = 0; i < jobs[t].size(); i++) {
      SCOPED_TRACE(jobs[t][i].smp->name + " level " + std::to_string(jobs[t][i].level) + " thread " +
                   std::to_string(t));
      EXPECT_TRUE(together[t][i].archive == alone[t][i].archive);
      EXPECT_TRUE(unpacked[t][i].data == jobs[t][i].smp->data);
      EXPECT_EQ(unpacked[t][i].crc, zlib_crc(jobs[t][i].smp->data));
    }
  }
}

}  // namespace
