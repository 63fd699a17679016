// End-to-end tests of archive comments: the c switch stores a text file as the first
// entry "COMMENT", test and extract show it, extraction never writes it to disk, and an
// update carries it over unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

using e2e::count_of;
using e2e::log_of;

// A comment of three DOS text lines, as DOS users wrote them.
const std::string three_lines =
    "Backup of the accounts, week 51\r\n"
    "Restore with: taq x back\r\n"
    "Ask Ann before deleting\r\n";

struct stored_entry {
  std::string name;
  uint32_t start = 0;   // offset of the entry header
  uint32_t length = 0;  // entry length field
};

uint32_t u32_at(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The chain of entries behind the 12-byte header (the format has no directory).
std::vector<stored_entry> entries_of(const std::string& archive) {
  std::vector<stored_entry> out;
  size_t at = 12;
  while (at + 20 <= archive.size()) {
    stored_entry e;
    e.start = uint32_t(at);
    e.length = u32_at(archive, at + 12);
    const size_t n = uint8_t(archive[at + 2]);
    if (e.length < 20 + n || at + e.length > archive.size()) break;
    e.name = archive.substr(at + 20, n);
    out.push_back(e);
    at += e.length;
  }
  return out;
}

// A setup file that switches the error log on, so "zev_.log" records what went wrong.
void switch_log_on(const e2e::temp_dir& config) {
  config.write("taq/TAQ_.cfg", std::string("\x01\x00\x00\x03\x00\x00", 6));
}

bool has_file_named_comment(const std::string& root) {
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = item.path().filename().string();
    for (char& c : name) c = char(std::toupper(uint8_t(c)));
    if (name == "COMMENT") return true;
  }
  return false;
}

e2e::taq_options with_keys(const e2e::temp_dir& dir, const std::string& keys,
                           const e2e::temp_dir* config = nullptr) {
  e2e::taq_options o;
  o.cwd = dir.path();
  o.stdin_bytes = keys;
  o.timeout_seconds = 30;
  if (config) o.env.emplace_back("XDG_CONFIG_HOME", config->path());
  return o;
}

// One directory with a 3-line comment file (NOTE.CMT, left out by the *.txt selection),
// two files to pack and ARC.TAQ made from them.
struct commented_archive {
  e2e::temp_dir dir;
  e2e::taq_result made;
  commented_archive() {
    dir.write("note.cmt", three_lines);
    dir.write("a.txt", "alpha alpha alpha alpha\n");
    dir.write("b.txt", std::string(70000, 'b') + "end\n");
    made = e2e::run_taq({"a", "-c'note.cmt'", "arc", "*.txt"}, with_keys(dir, ""));
  }
  std::string archive() const { return dir.read("ARC.TAQ"); }
};

TEST(CommentStore, ThreeLineFileBecomesTheFirstEntryNamedComment) {
  commented_archive arc;
  ASSERT_EQ(arc.made.status, 0) << arc.made.out << arc.made.err;
  const std::string bytes = arc.archive();
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes[6], 1) << "header comment flag";
  const std::vector<stored_entry> entries = entries_of(bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].start, 12u);
  EXPECT_EQ(entries[0].name, "COMMENT");
  EXPECT_EQ(u32_at(bytes, 12 + 8), three_lines.size()) << "unpacked size of the comment";
  EXPECT_EQ(entries[1].name, "A.TXT");
  EXPECT_EQ(entries[2].name, "B.TXT");
}

TEST(CommentShow, TestShowsTheCommentAndWaitsForAKey) {
  commented_archive arc;
  ASSERT_EQ(arc.made.status, 0);
  const e2e::taq_result r = e2e::run_taq({"t", "arc"}, with_keys(arc.dir, " "));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const size_t reading = r.out.find("Reading commentary from archive ...\n");
  ASSERT_NE(reading, std::string::npos) << r.out;
  // Each comment line arrives as a console line of its own inside the box.
  size_t previous = reading;
  for (const char* line : {"\nBackup of the accounts, week 51\n", "\nRestore with: taq x back\n",
                           "\nAsk Ann before deleting\n"}) {
    SCOPED_TRACE(line);
    const size_t at = r.out.find(line, previous);
    ASSERT_NE(at, std::string::npos) << r.out;
    previous = at;
  }
  EXPECT_EQ(count_of(r.out, "Ok!"), 3u) << r.out;  // the comment and both files
  EXPECT_EQ(count_of(r.out, "BAD!"), 0u);
  EXPECT_NE(r.out.find("Done, 2 file(s) processed"), std::string::npos) << r.out;
}

TEST(CommentShow, RunWithoutAnyKeyStillEnds) {
  // Standard input is empty: the wait for a key must end instead of spinning.
  commented_archive arc;
  ASSERT_EQ(arc.made.status, 0);
  const e2e::taq_result r = e2e::run_taq({"t", "arc"}, with_keys(arc.dir, ""));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Ask Ann before deleting"), std::string::npos) << r.out;
}

TEST(CommentShow, LinuxLineEndsAreShownAsLines) {
  // A comment file written on Linux ends its lines with LF alone; each line still
  // starts at the left edge of the box.
  e2e::temp_dir dir;
  dir.write("note.cmt", "first line\nsecond line\n");
  dir.write("a.txt", "alpha\n");
  ASSERT_EQ(e2e::run_taq({"a", "-c'note.cmt'", "arc", "a.txt"}, with_keys(dir, "")).status, 0);
  const e2e::taq_result r = e2e::run_taq({"t", "arc"}, with_keys(dir, " "));
  EXPECT_NE(r.out.find("\nfirst line\nsecond line\n"), std::string::npos) << r.out;
}

TEST(CommentStore, MissingOrEmptyCommentFileMakesNoComment) {
  const struct {
    const char* name;
    bool file_exists;  // the comment file is there, but empty
    int status;
    size_t log_lines;  // "Unable to open file" lines in zev_.log
  } rows[] = {
      {"missing comment file", false, 1, 1},
      {"empty comment file", true, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    e2e::temp_dir dir, config;
    switch_log_on(config);
    if (row.file_exists) dir.write("note.cmt", "");
    dir.write("a.txt", "alpha\n");
    const e2e::taq_result r =
        e2e::run_taq({"a", "-c'note.cmt'", "arc", "a.txt"}, with_keys(dir, "", &config));
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    const std::string bytes = dir.read("ARC.TAQ");
    ASSERT_GE(bytes.size(), 12u) << "the archive is still made";
    EXPECT_EQ(bytes[6], 0) << "header comment flag";
    const std::vector<stored_entry> entries = entries_of(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "A.TXT");
    EXPECT_EQ(count_of(log_of(dir), "Unable to open file"), row.log_lines) << log_of(dir);
  }
}

TEST(CommentExtract, NoCommandEverWritesAFileNamedComment) {
  commented_archive arc;
  ASSERT_EQ(arc.made.status, 0);
  const struct {
    const char* name;
    std::vector<std::string> args;  // the target directory is appended
  } rows[] = {
      {"e of everything", {"e", "arc", "*.*"}},
      {"x of everything", {"x", "arc", "*.*"}},
      {"x asking for COMMENT by name", {"x", "arc", "COMMENT"}},
      {"e asking for COMMENT by a wildcard", {"e", "arc", "COMM*"}},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = "out" + std::to_string(round++);
    arc.dir.make_dir(target);
    std::vector<std::string> args = row.args;
    args.push_back(target + "/");
    const e2e::taq_result r = e2e::run_taq(args, with_keys(arc.dir, " "));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has_file_named_comment(arc.dir.file(target)));
    EXPECT_NE(r.out.find("Ask Ann before deleting"), std::string::npos) << "the comment is shown";
  }
  EXPECT_EQ(arc.dir.read("out1/A.TXT"), "alpha alpha alpha alpha\n");
  EXPECT_TRUE(arc.dir.read("out1/B.TXT") == std::string(70000, 'b') + "end\n");
}

TEST(CommentUpdate, AnUpdateKeepsTheCommentByteForByte) {
  commented_archive arc;
  ASSERT_EQ(arc.made.status, 0);
  const std::string before = arc.archive();
  const stored_entry comment = entries_of(before).at(0);
  arc.dir.write("c.txt", "gamma\n");
  arc.dir.write("other.cmt", "another comment\r\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"adding a file", {"a", "arc", "c.txt"}},
      {"adding with another comment file named", {"a", "-c'other.cmt'", "arc", "a.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq(row.args, with_keys(arc.dir, ""));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = arc.archive();
    ASSERT_GE(after.size(), comment.start + comment.length);
    EXPECT_EQ(after[6], 1) << "header comment flag";
    EXPECT_TRUE(after.substr(comment.start, comment.length) == before.substr(comment.start, comment.length));
    const std::vector<stored_entry> entries = entries_of(after);
    size_t comments = 0;
    for (const stored_entry& e : entries) comments += e.name == "COMMENT";
    EXPECT_EQ(comments, 1u);
  }
  const e2e::taq_result shown = e2e::run_taq({"t", "arc"}, with_keys(arc.dir, " "));
  EXPECT_NE(shown.out.find("Ask Ann before deleting"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("another comment"), std::string::npos);
}

}  // namespace
