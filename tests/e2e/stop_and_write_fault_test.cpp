// End-to-end tests of runs ended from outside: SIGINT, SIGTERM and SIGHUP without a
// terminal stop a run as a confirmed abort (in the middle of a long file, or while a
// question waits), with status 128 + the signal; and a write over the file size limit
// fails with the file and the host's error named instead of killing the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/key_feeder.h"
#include "e2e/run_taq.h"

namespace {

using e2e::reading_into;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StopSignal, InTheMiddleOfALongFileTheAddStopsAndLeavesNothing) {
  e2e::temp_dir dir;
  // A gigabyte of zeros on no disk space: long enough to be caught while it is read.
  std::ofstream(dir.file("zero.bin")).close();
  std::filesystem::resize_file(dir.file("zero.bin"), 1ull << 30);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    e2e::key_feeder taq({"a", "-m0", "arc", "zero.bin"}, dir.path());
    ASSERT_TRUE(taq.await([&] { return reading_into(taq.pid(), dir.file("zero.bin")); }));
    taq.send(sig);
    const e2e::answered_run r = taq.finish();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    EXPECT_NE(r.err.find("taq: stopped by signal " + std::to_string(sig)), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Done, 0 file(s) processed"), std::string::npos) << r.out;  // the file was not
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zero.bin"});  // no archive, no temporary file
  }
}

TEST(StopSignal, WhileFilesArePackedAheadTheAddStopsAndLeavesNothing) {
  e2e::temp_dir dir;
  // Text packs slowly at level 7, and its image passes the memory kept for it.
  static const char* words[] = {"int", "return", "struct", "const", "char", "while", "static", "buffer"};
  std::string text;
  uint32_t x = 5;
  while (text.size() < (12u << 20)) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 8];
    text += (x >> 8) % 7 == 0 ? "\n" : " ";
  }
  dir.write("a_large.txt", text);
  dir.write("b_after.txt", "chosen after the large file\n");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    e2e::key_feeder taq({"a", "-m7", "arc", "*.*"}, dir.path(), RLIM_INFINITY, {{"TAQ_THREADS", "4"}});
    ASSERT_TRUE(taq.await([&] { return e2e::holds_unnamed_file(taq.pid(), dir.path(), true); }));
    taq.send(sig);
    const e2e::answered_run r = taq.finish();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    EXPECT_NE(r.out.find("Done, 0 file(s) processed"), std::string::npos) << r.out;  // stopped in the first
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a_large.txt", "b_after.txt"}));
  }
}

TEST(StopSignal, WhileAQuestionWaitsNothingIsOverwritten) {
  e2e::temp_dir dir;
  dir.write("a.txt", "packed\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "a.txt"}).status, 0);
  dir.write("out/A.TXT", "mine\n");
  e2e::key_feeder taq({"e", "arc", "*.*", "out/"}, dir.path());
  ASSERT_TRUE(taq.await_wait());
  taq.send(SIGTERM);
  const e2e::answered_run r = taq.finish();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  EXPECT_EQ(dir.read("out/A.TXT"), "mine\n");
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"A.TXT"});
}

TEST(WriteFault, AWriteOverTheFileSizeLimitNamesTheFileAndTheError) {
  e2e::temp_dir dir;
  std::string noise(300000, '\0');
  uint32_t x = 99;
  for (char& c : noise) {  // bytes that do not pack: an archive of them passes 64 KB
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  dir.write("noise.dat", noise);
  dir.write("small.txt", "small\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "old", "noise.dat"}).status, 0);
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "old", "small.txt"}).status, 0);
  const std::string old_archive = dir.read("OLD.TAQ");
  const struct {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"a new archive", {"a", "arc", "noise.dat"}},
      {"an update rewriting the archive", {"u", "old", "*.*"}},
      {"a delete copying the kept entries", {"d", "old", "small.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    e2e::key_feeder taq(row.args, dir.path(), 65536);
    const e2e::answered_run r = taq.finish();
    EXPECT_EQ(r.signal, 0);  // not SIGXFSZ
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(": " + std::string(strerror(EFBIG)) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("taq: " + dir.path() + "/"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("ARC.TAQ"));
    EXPECT_EQ(dir.read("OLD.TAQ"), old_archive);
    EXPECT_EQ(dir.read("noise.dat"), noise);
  }
}

}  // namespace
