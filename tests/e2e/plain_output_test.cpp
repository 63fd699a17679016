// End-to-end tests of the plain presenter (standard output not a terminal): every
// console line is printed once, even when a box opens while it is being written, and
// the texts of the boxes nobody can see reach standard error.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_taq.h"

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PlainOutput, ALineIsPrintedOnceWhenAQuestionOpensAfterIt) {
  e2e::temp_dir dir;
  dir.write("a.txt", "packed a\n");
  dir.write("b.txt", "packed b\n");
  dir.write("c.txt", "packed c\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "*.txt"}).status, 0);
  dir.write("out/B.TXT", "old b\n");
  dir.write("out/C.TXT", "old c\n");
  // A is extracted, then the question for B opens after A's line; Enter answers Yes.
  e2e::taq_options yes;
  yes.stdin_bytes = "\r\r";
  const e2e::taq_result e = e2e::run_taq_in(dir, {"e", "arc", "*.*", "out/"}, yes);
  ASSERT_EQ(e.status, 0) << e.out << e.err;
  EXPECT_EQ(dir.read("out/B.TXT"), "packed b\n");
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(occurrences(e.out, std::string("\\OUT\\") + name), 1u) << e.out;
  }
  EXPECT_EQ(occurrences(e.out, "Ok!\n"), 3u) << e.out;
  EXPECT_EQ(occurrences(e.out, "Done, "), 1u) << e.out;
  // The questions a script answered are on standard error with the answer taken.
  EXPECT_NE(e.err.find("\\OUT\\B.TXT: Already Exists, OVERWRITE ? Yes\n"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("\\OUT\\C.TXT: Already Exists, OVERWRITE ? Yes\n"), std::string::npos) << e.err;
}

TEST(PlainOutput, AnErrorBoxReachesStandardError) {
  e2e::temp_dir dir;
  dir.write("note.txt", "the comment\n");
  dir.write("a.txt", "aaa\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-c'note.txt'", "arc", "a.txt"}).status, 0);
  std::string archive = dir.read("ARC.TAQ");
  archive[12 + 3] = static_cast<char>(archive[12 + 3] ^ 0x55);  // the comment entry's check byte
  dir.write("ARC.TAQ", archive);
  const e2e::taq_result t = e2e::run_taq_in(dir, {"t", "arc"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("taq: Bad Comment File: ARCHIVE DAMAGED ?\n"), std::string::npos) << t.err;
  EXPECT_EQ(occurrences(t.out, " NOT OK !"), 1u) << t.out;
}

}  // namespace
