// End-to-end tests of volume sets: the real binary splits an add into 50 K volumes,
// and test and extract follow split files across them in both reading modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "support/random_bytes.h"

namespace {

using test_support::random_bytes;

uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
// Continuation code and entry length of the first entry of a volume file.
int first_code(const std::string& volume) { return (static_cast<uint8_t>(volume[12]) >> 3) & 7; }
uint32_t first_length(const std::string& volume) { return le32(volume, 12 + 12); }

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr const char* all_volumes = "\x1b[B\r";  // Down, Enter: "Use ALL the VOLUMES and ALL the Files"
constexpr const char* inserted_only = "\r";      // Enter: "Work ONLY with the inserted Files"

// BIG.BIN spans three volumes (first, middle, last part), SMALL.BIN lies whole in the
// third, TAIL.BIN runs from the third into the fourth.
class VolumeCommand : public ::testing::Test {
 protected:
  e2e::temp_dir dir;
  const std::string big = random_bytes(130000, 11), small = random_bytes(3000, 12), tail = random_bytes(60000, 13);

  void SetUp() override {
    dir.make_dir("in");
    dir.make_dir("out");
    dir.write("in/big.bin", big);
    dir.write("in/small.bin", small);
    dir.write("in/tail.bin", tail);
    e2e::taq_options options;
    options.cwd = dir.file("in");
    const e2e::taq_result r = e2e::run_taq({"a", "-v2", dir.file("arc"), "*.bin"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  e2e::taq_result extract(const char* keys, const char* command = "x") {
    e2e::taq_options options;
    options.stdin_bytes = keys;
    if (std::string(command) == "t") return e2e::run_taq({command, dir.file("arc"), "*.*"}, options);
    return e2e::run_taq({command, dir.file("arc"), "*.*", dir.file("out") + "/"}, options);
  }
};

TEST_F(VolumeCommand, FiftyKVolumesSplitExactly) {
  const std::vector<std::string> names = {"ARC.TAQ", "ARC.X00", "ARC.X01", "ARC.X02"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.exists(name));
    // 51,200 after the header, plus at most the record and name of an entry begun near the limit.
    EXPECT_LE(dir.read(name).size(), 12u + 51200u + 20u + 9u);
  }
  EXPECT_FALSE(dir.exists("ARC.X03"));
  const std::string v0 = dir.read("ARC.TAQ"), v1 = dir.read("ARC.X00"), v2 = dir.read("ARC.X01");
  EXPECT_EQ(v0.size(), 12u + 51200u);
  EXPECT_EQ(first_code(v0), 2);  // first part: its length is every byte after the header
  EXPECT_EQ(first_length(v0), 51200u);
  EXPECT_EQ(v1.size(), 12u + 51200u);
  EXPECT_EQ(first_code(v1), 3);  // middle part
  EXPECT_EQ(first_length(v1), 1212u);
  EXPECT_EQ(first_code(v2), 1);  // last part, the first entry of its volume
  EXPECT_EQ(static_cast<uint8_t>(v1[6]), 0) << "only the first volume may be commented";
  EXPECT_EQ(static_cast<uint8_t>(v1[8]), 2) << "every volume keeps the size index";
}

TEST_F(VolumeCommand, AllVolumesRestoreEveryFile) {
  const e2e::taq_result r = extract(all_volumes);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.read("out/BIG.BIN"), big);
  EXPECT_EQ(dir.read("out/SMALL.BIN"), small);
  EXPECT_EQ(dir.read("out/TAIL.BIN"), tail);
  EXPECT_EQ(occurrences(r.out, " Searching for "), 1);
  // One line per volume change: two for BIG.BIN, one for TAIL.BIN.
  EXPECT_EQ(occurrences(r.out, " Restarting from position "), 3);
  EXPECT_EQ(occurrences(r.out, "Ok!"), 3);
  EXPECT_NE(r.out.find("Done, 3 file(s) processed"), std::string::npos) << r.out;
}

TEST_F(VolumeCommand, InsertedFilesOfTheFirstVolume) {
  // Only BIG.BIN begins in ARC.TAQ; it is followed to its end.
  const e2e::taq_result r = extract(inserted_only);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.read("out/BIG.BIN"), big);
  EXPECT_FALSE(dir.exists("out/SMALL.BIN"));
  EXPECT_FALSE(dir.exists("out/TAIL.BIN"));
  EXPECT_EQ(occurrences(r.out, " Restarting from position "), 2);
  EXPECT_NE(r.out.find("Done, 1 file(s) processed"), std::string::npos) << r.out;
}

TEST_F(VolumeCommand, EscapeAtTheQuestionDoesNothing) {
  const e2e::taq_result r = extract("");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("out/BIG.BIN"));
  EXPECT_NE(r.err.find("volume"), std::string::npos) << r.err;
}

TEST_F(VolumeCommand, MissingVolumeEndsTheFileWithBad) {
  std::filesystem::remove(dir.file("ARC.X00"));
  const e2e::taq_result r = extract(all_volumes, "t");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("BAD!"), std::string::npos) << r.out;
  EXPECT_EQ(occurrences(r.out, " Restarting from position "), 0);
}

TEST_F(VolumeCommand, SkippedSplitFilesArePassedOver) {
  // With every target already there and o-, each entry is skipped; a skipped split file
  // moves the walk on to the volume where it ends, and the walk goes on from there.
  ASSERT_EQ(extract(all_volumes).status, 0);
  e2e::taq_options options;
  options.stdin_bytes = all_volumes;
  const e2e::taq_result r = e2e::run_taq({"x", "-o-", dir.file("arc"), "*.*", dir.file("out") + "/"}, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(occurrences(r.out, " Restarting from position "), 0) << r.out;
  // BIG.BIN leads to SMALL.BIN in ARC.X01; TAIL.BIN leads to the end of ARC.X02, where
  // nothing follows its last part.
  EXPECT_EQ(occurrences(r.out, " Found file at position "), 1) << r.out;
  EXPECT_NE(r.out.find("ARC.X01\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("out/TAIL.BIN"), tail);
}

TEST(VolumeCreation, VolumeThatCannotBeCreatedEndsWithStatusThree) {
  e2e::temp_dir dir;
  dir.write("in/big.bin", random_bytes(80000, 31));
  dir.make_dir("ARC.X00");  // a directory where the second volume should go
  e2e::taq_options options;
  options.cwd = dir.file("in");
  const e2e::taq_result r = e2e::run_taq({"a", "-v2", dir.file("arc"), "big.bin"}, options);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("Abnormal program termination"), std::string::npos) << r.err;
  // The first volume was closed complete before the next one was tried.
  const std::string v0 = dir.read("ARC.TAQ");
  ASSERT_EQ(v0.size(), 12u + 51200u);
  EXPECT_EQ(first_code(v0), 2);
}

TEST(VolumeNamesEndToEnd, HundredsOfVolumesCountPastX99And199) {
  // 204 volumes of 50 K: ARC.TAQ, ARC.X00 .. ARC.X99, ARC.100 .. ARC.202.
  e2e::temp_dir dir;
  const std::string data = random_bytes(204 * 51200 - 40000, 21);
  dir.write("in/huge.bin", data);
  e2e::taq_options add_options;
  add_options.cwd = dir.file("in");
  e2e::taq_result r = e2e::run_taq({"a", "-v2", "-m0", dir.file("arc"), "huge.bin"}, add_options);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"ARC.X99", "ARC.100", "ARC.199", "ARC.200", "ARC.202"}) EXPECT_TRUE(dir.exists(name)) << name;
  EXPECT_FALSE(dir.exists("ARC.203"));
  dir.make_dir("out");
  e2e::taq_options options;
  options.stdin_bytes = all_volumes;
  r = e2e::run_taq({"x", dir.file("arc"), "*.*", dir.file("out") + "/"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out/HUGE.BIN"), data);
  EXPECT_EQ(occurrences(r.out, " Restarting from position "), 203);
  EXPECT_EQ(occurrences(r.out, "ARC.100\n"), 1) << "X99 is followed by 100";
  EXPECT_EQ(occurrences(r.out, "ARC.200\n"), 1) << "199 is followed by 200";
}

}  // namespace
