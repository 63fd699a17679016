// End-to-end tests of archives whose chain of entries is broken: an entry longer than
// the file, bytes after the last entry that are no entry, a damaged entry in the middle,
// damage in the first volume of a set. Every reading command and d say so on standard
// error and end with status 1, after showing what could be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

uint32_t read_u32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

void write_u32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// File offsets of the entry headers, found by walking the entry lengths (offset 12 of
// each 20-byte header) from the end of the 12-byte archive header.
std::vector<size_t> entry_offsets(const std::string& archive) {
  std::vector<size_t> out;
  for (size_t at = 12; at + 20 <= archive.size(); at += read_u32(archive, at + 12)) out.push_back(at);
  return out;
}

struct damage_row {
  const char* name;
  std::string (*damage)(std::string archive);
  bool last_entry_listed;  // the entry the damage sits at still reads
};

const damage_row damage_rows[] = {
    // 256 more keeps the entry's check byte valid: only the length's low byte counts.
    {"the last entry runs past the end of the file",
     [](std::string a) {
       const size_t last = entry_offsets(a).back();
       write_u32(a, last + 12, read_u32(a, last + 12) + 256);
       return a;
     },
     true},
    {"a few bytes after the last entry", [](std::string a) { return a + "junk\n"; }, true},
    {"an entry's worth of bytes after the last entry",
     [](std::string a) { return a + std::string(40, 'x'); }, true},
    {"the second entry's check byte is wrong",
     [](std::string a) {
       const size_t second = entry_offsets(a)[1];
       a[second + 3] = static_cast<char>(a[second + 3] ^ 0x55);
       return a;
     },
     false},
};

TEST(DamagedChain, EveryCommandReportsItWithStatus1) {
  e2e::temp_dir dir;
  dir.write("a.txt", std::string(2000, 'a'));
  dir.write("b.txt", "bee\n");
  dir.write("c.txt", "sea\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "good", "*.txt"}).status, 0);
  const std::string good = dir.read("GOOD.TAQ");
  ASSERT_EQ(entry_offsets(good).size(), 3u);

  for (const damage_row& row : damage_rows) {
    SCOPED_TRACE(row.name);
    const std::string damaged = row.damage(good);
    const struct {
      const char* command;
      std::vector<std::string> args;
    } commands[] = {
        {"l", {"l", "arc"}},
        {"v", {"v", "arc"}},
        {"t", {"t", "arc"}},
        {"e", {"e", "arc", "*.*", "out_e/"}},
        {"x", {"x", "arc", "*.*", "out_x/"}},
        {"d", {"d", "arc", "a.txt"}},
    };
    for (const auto& c : commands) {
      SCOPED_TRACE(c.command);
      dir.write("ARC.TAQ", damaged);
      std::filesystem::remove_all(dir.file("out_e"));
      std::filesystem::remove_all(dir.file("OUT_X"));
      dir.make_dir("out_e");
      const e2e::taq_result r = e2e::run_taq_in(dir, c.args);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("taq: "), std::string::npos) << r.err;
      EXPECT_EQ(dir.read("ARC.TAQ"), damaged);  // d leaves a damaged archive alone
      if (c.command[0] == 'l' || c.command[0] == 'v') {
        EXPECT_NE(r.err.find("ARC.TAQ: the archive is damaged: "), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(row.last_entry_listed ? ", 3 files" : ", 1 files"), std::string::npos) << r.out;
      }
      if (c.command[0] == 't') {
        EXPECT_NE(r.err.find("the archive is damaged: "), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(" Testing  A.TXT"), std::string::npos) << r.out;  // what could be read
        EXPECT_EQ(r.out.find(" 0 error(s)"), std::string::npos) << r.out;  // the damage is counted
      }
    }
  }
}

TEST(DamagedChain, AHeaderThatFailsItsCheckIsReportedByTheListing) {
  e2e::temp_dir dir;
  dir.write("a.txt", "aaa\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "a.txt"}).status, 0);
  std::string archive = dir.read("ARC.TAQ");
  archive[4] = static_cast<char>(archive[4] + 1);  // the format version takes part in byte 10
  dir.write("ARC.TAQ", archive);
  for (const char* command : {"l", "v"}) {
    SCOPED_TRACE(command);
    const e2e::taq_result r = e2e::run_taq_in(dir, {command, "arc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // nothing is listed, as before
    EXPECT_NE(r.err.find("ARC.TAQ: the archive header is damaged\n"), std::string::npos) << r.err;
  }
}

TEST(DamagedChain, DamageInTheFirstVolumeOfASet) {
  e2e::temp_dir dir;
  std::string noise(90000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {  // bytes that do not pack, so BIG.DAT is split across two volumes
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  dir.write("a.dat", noise.substr(0, 20000));
  dir.write("big.dat", noise.substr(20000));
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-v2", "arc", "*.DAT"}).status, 0);
  ASSERT_TRUE(dir.exists("ARC.X00"));
  std::string first = dir.read("ARC.TAQ");
  // Enter: the files of the inserted volume; Right, Enter: every volume from the first.
  const char* const modes[] = {"\r", "\x1b[C\r"};
  for (const char* mode : modes) {  // a whole set, its split entries included, is no damage
    SCOPED_TRACE(mode[0] == '\r' ? "whole set, inserted volume" : "whole set, all volumes");
    e2e::taq_options options;
    options.stdin_bytes = mode;
    const e2e::taq_result r = e2e::run_taq_in(dir, {"t", "arc"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
  }
  const size_t second = entry_offsets(first)[1];
  first[second + 3] = static_cast<char>(first[second + 3] ^ 0x55);
  dir.write("ARC.TAQ", first);
  for (const char* mode : modes) {
    SCOPED_TRACE(mode[0] == '\r' ? "inserted volume" : "all volumes");
    e2e::taq_options options;
    options.stdin_bytes = mode;
    const e2e::taq_result r = e2e::run_taq_in(dir, {"t", "arc"}, options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the archive is damaged: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" Testing  A.DAT"), std::string::npos) << r.out;
  }
}

}  // namespace
