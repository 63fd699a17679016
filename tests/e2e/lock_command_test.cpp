// End-to-end tests of the command k: standard input answers the question, only the
// lock byte changes, and a locked archive then refuses the command d.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/test_archive_writer.h"
#include "e2e/run_taq.h"
#include "engine/format.h"

using namespace test_archive;

namespace {

// Builds the image in memory, so a test can write it to disk and later compare the file against
// the same bytes. Copying by iterator range keeps zero bytes, which a C string would cut at.
std::string sample_image() {
  const std::vector<uint8_t> bytes = make_archive(named({"A.TXT", "B.TXT", "DOCS\\C.TXT"}));
  return std::string(bytes.begin(), bytes.end());
}

TEST(LockCommand, StandardInputAnswersTheQuestion) {
  struct row {
    const char* label;
    std::string input;
    bool locks;
  };
  // Esc alone and the Right arrow both begin with byte 0x1b, so the two rows together check that a
  // lone Esc is told apart from the start of an arrow sequence.
  const row rows[] = {
      {"Enter locks", "\r", true},
      {"a line feed locks too", "\n", true},
      {"Esc leaves it", "\x1b", false},
      {"Right arrow then Enter is No", "\x1b[C\r", false},
      {"no input at all leaves it", "", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh directory for each row, or an archive locked by one row would reach the next already
    // locked.
    e2e::temp_dir dir;
    const std::string before = sample_image();
    dir.write("ARC.TAQ", before);
    e2e::taq_options options;
    options.stdin_bytes = r.input;
    const e2e::taq_result result = e2e::run_taq_in(dir, {"k", "arc"}, options);
    const std::string after = dir.read("ARC.TAQ");
    // Must stop the test on a mismatch, since the loop below indexes both strings by the length of
    // one.
    ASSERT_EQ(after.size(), before.size());
    if (r.locks) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out.find("is locked"), std::string::npos) << result.out;
      for (size_t i = 0; i < after.size(); ++i) {
        // Byte 9 is the lock byte. Byte 10, the header check byte, is still compared, so the
        // header has to pass its check with the old check value.
        if (i == 9) continue;
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
      }
      // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as
      // negative.
      EXPECT_NE(static_cast<uint8_t>(after[9]), lock_byte_unlocked);
      EXPECT_TRUE(header_check_ok(header_from_bytes(reinterpret_cast<const uint8_t*>(after.data()))));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("not locked"), std::string::npos) << result.err;
      EXPECT_EQ(after, before);
    }
  }
}

TEST(LockCommand, ALockedArchiveRefusesDelete) {
  e2e::temp_dir dir;
  dir.write("ARC.TAQ", sample_image());
  e2e::taq_options yes;
  yes.stdin_bytes = "\r";
  ASSERT_EQ(e2e::run_taq_in(dir, {"k", "arc"}, yes).status, 0);
  // Taken after locking, so the comparisons below include the changed lock byte.
  const std::string locked = dir.read("ARC.TAQ");
  const e2e::taq_result result = e2e::run_taq_in(dir, {"d", "arc", "*.*"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("locked"), std::string::npos) << result.err;
  EXPECT_EQ(dir.read("ARC.TAQ"), locked);
  EXPECT_TRUE(e2e::temporary_files(dir).empty());
  // Locking it again asks nothing and changes nothing.
  const e2e::taq_result again = e2e::run_taq_in(dir, {"k", "arc"});
  // No answer is scripted here; an unlocked archive left without one ends with status 1, as in the
  // table above.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already locked"), std::string::npos) << again.out;
  EXPECT_EQ(dir.read("ARC.TAQ"), locked);
}

TEST(LockCommand, MissingOrDamagedArchives) {
  e2e::temp_dir dir;
  std::string damaged = sample_image();
  // Adding one changes the byte whatever it held, 0xFF wrapping to 0x00.
  damaged[10] = static_cast<char>(damaged[10] + 1);  // header check byte wrong
  dir.write("BAD.TAQ", damaged);
  e2e::taq_options yes;
  yes.stdin_bytes = "\r";
  // Enter is supplied, so the refusal comes from the damage and not from an unanswered question.
  const e2e::taq_result bad = e2e::run_taq_in(dir, {"k", "bad"}, yes);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(dir.read("BAD.TAQ"), damaged);
  const e2e::taq_result missing = e2e::run_taq_in(dir, {"k", "none"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(dir.exists("NONE.TAQ"));
}

}  // namespace
