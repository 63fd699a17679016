// End-to-end extraction from scripts: refused or uncreatable entries are named on
// standard error (the error box is not seen in a pipe), and answers piped on standard
// input reach the questions instead of being taken by the polls between files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/run_taq.h"

namespace {

TEST(ExtractMessages, AFileThatCannotBeCreatedIsNamedOnStandardError) {
  e2e::temp_dir dir;
  dir.write("docs/a.txt", "first\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", "arc", "docs"}).status, 0);
  dir.write("out/docs", "");  // a file where the directory DOCS would go
  const e2e::taq_result x = e2e::run_taq_in(dir, {"x", "arc", "*.*", "out/"});
  EXPECT_EQ(x.status, 1);
  EXPECT_NE(x.err.find("taq: Can not create the file: "), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("\\OUT\\DOCS\\A.TXT\n"), std::string::npos) << x.err;
  EXPECT_NE(x.out.find(" Done, 1 file(s) processed, 1 error(s),"), std::string::npos) << x.out;
}

TEST(ExtractScripted, PipedAnswersReachEveryOverwriteQuestion) {
  e2e::temp_dir dir;
  dir.write("a.txt", "packed a\n");
  dir.write("b.txt", "packed b\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "*.txt"}).status, 0);
  dir.write("a.txt", "local a\n");
  dir.write("b.txt", "local b\n");
  // Right moves to "No", Enter chooses it: once for each existing file.
  const std::string no = "\x1b[C\r";
  e2e::taq_options answers;
  answers.stdin_bytes = no + no;
  const e2e::taq_result e = e2e::run_taq_in(dir, {"e", "arc", "*.*"}, answers);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(dir.read("a.txt"), "local a\n");
  EXPECT_EQ(dir.read("b.txt"), "local b\n");
  // Enter alone is "Yes": both are overwritten.
  answers.stdin_bytes = "\r\r";
  const e2e::taq_result yes = e2e::run_taq_in(dir, {"e", "arc", "*.*"}, answers);
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(dir.read("a.txt"), "packed a\n");
  EXPECT_EQ(dir.read("b.txt"), "packed b\n");
}

// Every entry's line starts in the first column, however many threads decode: the line
// of a small entry is drawn before its verdict as well as with it.
TEST(ExtractLines, EachEntryHasALineOfItsOwn) {
  e2e::temp_dir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(name, std::string("small ") + name + "\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "*.txt"}).status, 0);
  for (const char* threads : {"1", "4"}) {
    for (const char* command : {"x", "e"}) {
      SCOPED_TRACE(std::string(command) + " with TAQ_THREADS=" + threads);
      e2e::taq_options options;
      options.env = {{"TAQ_THREADS", threads}};
      const std::string target = std::string("out") + command + threads + "/";
      const e2e::taq_result r = e2e::run_taq_in(dir, {command, "arc", "*.*", target}, options);
      ASSERT_EQ(r.status, 0) << r.err;
      std::istringstream lines(r.out);
      std::string line;
      int entry_lines = 0;
      while (std::getline(lines, line)) {
        if (line.find("Extracting C:") == std::string::npos) continue;
        EXPECT_EQ(line.rfind(" Extracting C:", 0), 0u) << r.out;
        ++entry_lines;
      }
      EXPECT_EQ(entry_lines, 3) << r.out;
    }
  }
}

}  // namespace
