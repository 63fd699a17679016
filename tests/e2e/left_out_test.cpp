// End-to-end tests of what an add leaves out and how it says so: every file it cannot
// or will not pack named on standard error with the status it makes, the counting line
// agreeing with the packing, no archive made of nothing, links not walked in circles,
// and the archive's own name packed when it belongs to another file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

using e2e::count_of;

// The stored names an archive lists (taq v), in the order they stand.
std::vector<std::string> listed_names(const e2e::temp_dir& dir, const std::string& archive) {
  const e2e::taq_result r = e2e::run_taq_in(dir, {"v", archive});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  std::string line;
  // The names stand between two ruled lines: what comes before the first is heading, and reading
  // stops at the second, so the totals are not taken for entries.
  int separators = 0;
  while (std::getline(lines, line)) {
    if (line.find("────") != std::string::npos) {
      if (++separators == 2) break;
      continue;
    }
    std::istringstream words(line);
    std::string name;
    // Only the first word is kept, so this suits names without blanks. A blank line yields no word
    // and adds nothing.
    if (separators == 1 && words >> name) names.push_back(name);
  }
  return names;
}

// The target is stored as given and resolved from the link's own directory, not from `dir`; it
// need not exist. A failed ASSERT_EQ leaves only this helper, not the test that called it.
void link_to(const e2e::temp_dir& dir, const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
}

struct left_out_case {
  const char* what;
  // A plain function pointer, so the setup lambdas cannot capture anything and work only on the
  // directory they are given.
  void (*setup)(const e2e::temp_dir& dir);
  std::vector<std::string> args;
  int status;
  // When this is empty, standard error must be empty too.
  std::vector<std::string> said;      // each on standard error, once
  // Written in sorted order, because the listed names are sorted before they are compared.
  std::vector<std::string> archived;  // the archive's entries; empty: no archive at all
  const char* counted;                // the "Building list" figure
};

TEST(LeftOut, EveryFileLeftOutIsNamedAndCounted) {
  const left_out_case cases[] = {
      {"the only file is in a subdirectory that *.* does not walk",
       [](const e2e::temp_dir& d) { d.write("sub/a.txt", "alpha\n"); },
       {"a", "-r", "q", "*.*"}, 1, {"no file was packed; no archive was made"}, {}, " 0 found"},
      {"an empty file stays out and is counted on standard error",
       [](const e2e::temp_dir& d) {
         // With one file packed, the empty ones leave the status at 0; in the next case, where
         // nothing remains to pack, the same kind of file leads to 1.
         d.write("a.txt", "alpha\n");
         d.write("e1.txt", "");
         d.write("e2.txt", "");
       },
       {"a", "q", "*.TXT"}, 0, {"2 empty file(s) left out"}, {"A.TXT"}, " 1 found"},
      {"only empty files: no archive",
       [](const e2e::temp_dir& d) { d.write("e.txt", ""); },
       {"a", "q", "*.TXT"}, 1, {"1 empty file(s) left out", "no archive was made"}, {}, " 0 found"},
      {"a link that leads nowhere",
       [](const e2e::temp_dir& d) {
         d.write("d/a.txt", "alpha\n");
         // Resolves to d/missing.txt, which is never made. Unlike a link to a directory, this
         // makes the status 1.
         link_to(d, "missing.txt", "d/gone.txt");
       },
       {"a", "-r", "q", "d"}, 1, {"Link leads nowhere: D\\gone.txt"}, {"D\\A.TXT"}, " 1 found"},
      {"two links to the directory itself and one to its parent are not walked",
       [](const e2e::temp_dir& d) {
         d.write("d/a.txt", "alpha\n");
         d.write("d/e/b.txt", "beta\n");
         d.write("other.txt", "not below d\n");
         link_to(d, ".", "d/self1");
         link_to(d, ".", "d/self2");
         // The link stands in d/e, so ".." is d itself; followed, it would meet A.TXT again as
         // D\E\UP\A.TXT, and so on without end.
         link_to(d, "..", "d/e/up");
       },
       {"a", "-r", "q", "d"}, 0,
       {"Link to a directory not followed: D\\SELF1", "Link to a directory not followed: D\\SELF2",
        "Link to a directory not followed: D\\E\\UP"},
       {"D\\A.TXT", "D\\E\\B.TXT"}, " 2 found"},
      {"a link to a file is packed by its content",
       [](const e2e::temp_dir& d) {
         d.write("real.txt", "content\n");
         d.write("d/a.txt", "alpha\n");
         // Points to real.txt beside d. The entry takes the link's name, and real.txt gets none of
         // its own because only d is added.
         link_to(d, "../real.txt", "d/link.txt");
       },
       {"a", "-r", "q", "d"}, 0, {}, {"D\\A.TXT", "D\\LINK.TXT"}, " 2 found"},
      {"a stored path over 79 characters",
       [](const e2e::temp_dir& d) {
         // Nine directories of 8 letters make the second path 4 + 9 * 9 + 5 = 90 characters, over
         // the limit of 79. The first, with one such directory, has 18 and is packed.
         const std::string deep = std::string(30, 'D');
         d.write("top/" + deep.substr(0, 8) + "/a.txt", "alpha\n");
         d.write("top/" + deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/" +
                     deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/" +
                     deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/" + deep.substr(0, 8) + "/b.txt",
                 "beta\n");
       },
       {"a", "-r", "q", "top"}, 1, {"Path too long to pack"}, {"TOP\\DDDDDDDD\\A.TXT"}, " 1 found"},
      {"a file named like the archive elsewhere in the tree is packed",
       [](const e2e::temp_dir& d) {
         // The archive q becomes Q.TAQ in the working directory; this one in d shares only the
         // name.
         d.write("d/q.taq", "just a file of that name\n");
         d.write("d/a.txt", "alpha\n");
       },
       {"a", "-r", "q", "d"}, 0, {}, {"D\\A.TXT", "D\\Q.TAQ"}, " 2 found"},
  };
  for (const left_out_case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_dir dir;
    c.setup(dir);
    const e2e::taq_result r = e2e::run_taq_in(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Counting, not just finding, also fails a message that is printed twice.
    for (const std::string& said : c.said) EXPECT_EQ(count_of(r.err, said), 1u) << said << "\n" << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.out.find(std::string("Building list : ") + c.counted + ","), std::string::npos) << r.out;
    if (c.archived.empty()) {
      EXPECT_FALSE(dir.exists("Q.TAQ"));
    } else {
      std::vector<std::string> names = listed_names(dir, "q");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.archived);
      EXPECT_NE(r.out.find("Done, " + std::to_string(c.archived.size()) + " file(s) processed"), std::string::npos)
          << r.out;
    }
    // Holds for every case, including those that end without an archive.
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

TEST(LeftOut, UnreadableFilesAndDirectoriesAreNamed) {
  // Mode 0 does not stop root, so nothing would be left out and the checks below would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file and directory";
  e2e::temp_dir dir;
  dir.write("d/a.txt", "alpha\n");
  dir.write("d/secret.txt", "no\n");
  dir.write("d/closed/b.txt", "beta\n");
  ASSERT_EQ(chmod(dir.file("d/secret.txt").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.file("d/closed").c_str(), 0), 0);
  const e2e::taq_result r = e2e::run_taq_in(dir, {"a", "-r", "q", "d"});
  // Restored right after the run, since a directory of mode 0 cannot be listed or emptied by its
  // owner.
  chmod(dir.file("d/closed").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.err, "Unable to open file: D\\SECRET.TXT"), 1u) << r.err;
  EXPECT_EQ(count_of(r.err, "Unable to read directory: D\\CLOSED\\"), 1u) << r.err;
  // The status is 1, yet the archive is made and holds the one file that could be read.
  EXPECT_EQ(listed_names(dir, "q"), std::vector<std::string>{"D\\A.TXT"});
}

}  // namespace
