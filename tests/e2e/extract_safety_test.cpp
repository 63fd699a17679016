// End-to-end tests of t, x and e with the real binary on archives made by the tests'
// own writer: damaged archives, stored names and links that lead outside the target,
// and the overwrite switches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "ops/extract_test_support.h"

namespace {

using namespace extract_test;
namespace fs = std::filesystem;

// Cuts at each newline and leaves it out of the pieces. Empty lines in the middle are kept, but a
// final newline adds no empty last piece: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The verdict of the line that names `entry`: "Ok!", "BAD!" or "" when no line does.
std::string verdict_of(const std::string& out, const std::string& entry) {
  for (const std::string& l : split_lines(out)) {
    // The name must follow either the label or a backslash, so that "A.TXT" does not match inside
    // "AA.TXT", and the blank after it rules out longer names that begin the same way.
    if (l.find("Testing  " + entry + " ") == std::string::npos && l.find("\\" + entry + " ") == std::string::npos)
      continue;
    // The size checks come first because size() - 4 would wrap around on a shorter line and make
    // substr throw. A matching line that ends in neither verdict is passed over, and the search
    // goes on.
    if (l.size() >= 4 && l.substr(l.size() - 4) == "BAD!") return "BAD!";
    if (l.size() >= 3 && l.substr(l.size() - 3) == "Ok!") return "Ok!";
  }
  return "";
}

// Later checks call this again and compare the result with extracted data, so each call has to
// give the same contents.
std::vector<file_spec_row> three_files() {
  return {{"A.TXT", sample_text(3000, 1)}, {"B.TXT", sample_text(90000, 2)}, {"C.TXT", sample_text(500, 3)}};
}

TEST(extract_e2e, corrupt_archives_are_reported_and_never_crash) {
  // The lambdas below hold this by reference and return copies, so damage done for one row never
  // reaches the next.
  const built_archive good = build_archive(three_files());
  struct row {
    const char* name;
    std::function<bytes()> make;
    std::vector<std::string> verdicts;  // of A.TXT, B.TXT, C.TXT
    bool stderr_note;                   // a damaged chain or header is said on standard error
  } rows[] = {
      {"intact", [&] { return good.image; }, {"Ok!", "Ok!", "Ok!"}, false},
      {"flipped bit in packed data",
       [&] {
         bytes b = good.image;
         // places[1] is B.TXT. Its header stays intact, so C.TXT behind it is still found and
         // tested, and the damage shows in the verdict alone, with nothing on standard error.
         b[good.places[1].data + 100] ^= 0x10;
         return b;
       },
       {"Ok!", "BAD!", "Ok!"}, false},
      {"truncated in the last entry's data",
       [&] { return bytes(good.image.begin(), good.image.begin() + static_cast<long>(good.places[2].data + 20)); },
       {"Ok!", "Ok!", "BAD!"}, true},  // the entry runs past the end of the file
      {"truncated in an entry header",
       [&] { return bytes(good.image.begin(), good.image.begin() + static_cast<long>(good.places[2].header + 7)); },
       {"Ok!", "Ok!", ""}, true},
      {"damaged entry header",
       [&] {
         // Unlike damage in packed data, this ends the walk: B.TXT gets no verdict, and neither
         // does the intact C.TXT after it.
         bytes b = good.image;
         b[good.places[1].header + 8] ^= 0x01;  // unpacked size changed, check byte not
         return b;
       },
       {"Ok!", "", ""}, true},
      {"wrong header check byte",
       [&] {
         bytes b = good.image;
         // This byte lies ahead of the entries' data; with it wrong, not even A.TXT is reached.
         b[10] ^= 0x55;
         return b;
       },
       {"", "", ""}, true},
      {"header only, cut short", [&] { return bytes(good.image.begin(), good.image.begin() + 9); }, {"", "", ""}, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), r.make());
    const e2e::taq_result t = e2e::run_taq_in(dir, {"t", dir.file("t.taq")});
    // A crash shows up as a signal, apart from the exit status, so a run that reports an error is
    // told from one that died.
    EXPECT_EQ(t.signal, 0);
    // The expected status follows from the verdicts. A missing verdict counts as much as "BAD!",
    // so an archive cut in a header must give 1 although no line says "BAD!".
    const bool all_good = r.verdicts == std::vector<std::string>{"Ok!", "Ok!", "Ok!"};
    EXPECT_EQ(t.status, all_good ? 0 : 1) << t.out << t.err;
    const char* names[] = {"A.TXT", "B.TXT", "C.TXT"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(verdict_of(t.out, names[i]), r.verdicts[static_cast<size_t>(i)]) << names[i] << "\n" << t.out;
    // Compared both ways: a note that is missing fails the row, and so does one that was not
    // expected.
    EXPECT_EQ(!t.err.empty(), r.stderr_note) << t.err;
    // Extraction of the same archive behaves alike and writes only what decoded.
    dir.make_dir("out");
    const e2e::taq_result x = e2e::run_taq_in(dir, {"x", "-o+", dir.file("t.taq"), "*.*", dir.file("out") + "/"});
    EXPECT_EQ(x.signal, 0);
    EXPECT_EQ(x.status, all_good ? 0 : 1);
    // Contents are compared only for A.TXT, and only in rows where its data decodes; in the others
    // there may be no such file to read.
    if (r.verdicts[0] == "Ok!") {
      EXPECT_EQ(dir.read("out/A.TXT"), three_files()[0].data);
    }
  }
}

// The damaged entry is the first of three. The summary must still say 3 processed, so a bad entry
// is counted and does not stop the ones after it.
TEST(extract_e2e, bad_verdict_counts_as_an_error_in_the_summary) {
  built_archive a = build_archive(three_files());
  a.image[a.places[0].data + 50] ^= 0x80;
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  const e2e::taq_result t = e2e::run_taq_in(dir, {"t", dir.file("t.taq")});
  EXPECT_NE(t.out.find("Done, 3 file(s) processed, 1 error(s),"), std::string::npos) << t.out;
  EXPECT_EQ(t.status, 1);
}

// Everything below `root`, relative, sorted.
std::vector<std::string> tree_of(const std::string& root) {
  // Directories are listed as well as files, so one made for a refused entry would show. Sorting
  // is needed because the iterator promises no order.
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) found.push_back(fs::relative(e.path(), root).string());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(extract_e2e, stored_names_leading_outside_are_refused_with_and_without_paths) {
  built_archive a = build_archive({
      {"..\\EVIL.TXT", "evil"},
      {"A\\..\\..\\B.TXT", "evil"},
      {"\\ABS.TXT", "evil"},
      {"C:\\X.TXT", "evil"},
      {"C:X.TXT", "evil"},
      {"TAB\t.TXT", "evil"},
      {"DOCS\\GOOD.TXT", "good"},
  });
  for (const char* command : {"x", "e"}) {
    SCOPED_TRACE(command);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    // Two levels down, so that a name climbing one level, as A\..\..\B.TXT does on balance, would
    // land in "deep", still inside the tree that is compared below.
    dir.make_dir("deep/out");
    const e2e::taq_result r = e2e::run_taq_in(dir, {command, dir.file("t.taq"), "*.*", dir.file("deep/out") + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    // x keeps the stored directory DOCS, while e drops it and puts GOOD.TXT straight into the
    // target.
    const std::vector<std::string> expected =
        std::string(command) == "x"
            ? std::vector<std::string>{"deep", "deep/out", "deep/out/DOCS", "deep/out/DOCS/GOOD.TXT", "t.taq"}
            : std::vector<std::string>{"deep", "deep/out", "deep/out/GOOD.TXT", "t.taq"};
    // Comparing the whole tree catches a stray file anywhere below the temporary directory, and
    // also an "A" directory made on the way to a refused name.
    EXPECT_EQ(tree_of(dir.path()), expected);
    // Seven entries less the good one leave six refusals, each counted once.
    EXPECT_NE(r.out.find(", 6 error(s),"), std::string::npos) << r.out;
    // The tree does not cover the file system's root. The size is that of "evil", 4 bytes, so an
    // unrelated /X.TXT of another size does not fail the test.
    EXPECT_FALSE(fs::exists("/X.TXT") && fs::file_size("/X.TXT") == 4);
  }
  // Testing writes nothing, so every entry is simply checked; the control character is
  // shown as "?", never sent as it is.
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  const e2e::taq_result t = e2e::run_taq_in(dir, {"t", dir.file("t.taq")});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(t.out.find('\t'), std::string::npos);
  EXPECT_NE(t.out.find("Testing  TAB?.TXT"), std::string::npos) << t.out;
}

// Control characters anywhere in a long name, beside the bytes just outside them, are
// shown as "?" and never sent; the rest of the name is shown as it is.
TEST(extract_e2e, control_characters_anywhere_in_a_long_name_are_shown_as_question_marks) {
  // Bytes from 0x80 up are expected as Unicode in UTF-8, as in DOS code page 437: 0x80 as Ç, 0xFF
  // as a no-break space. The third name is split into two literals because \x01 would otherwise
  // take the letters A to F after it as more hex digits.
  struct row {
    const char* stored;
    const char* shown;
  } rows[] = {
      {"ABCDEFGH\\IJKLMNOP\\Q\x01R\x1F\x7F\x80S.TXT", "ABCDEFGH\\IJKLMNOP\\Q?R??\u00c7S.TXT"},
      {"0123456789ABCDE\x02\x03GHIJKLMNOPQRSTUVWXYZ\x1B.TXT", "0123456789ABCDE??GHIJKLMNOPQRSTUVWXYZ?.TXT"},
      {"\x1E !~\x7F \x1F\xFF\x01" "ABCDEF\\\x1E !~\x7F \x1F\xFF.TX\x0B", "? !~? ?\u00a0?ABCDEF\\? !~? ?\u00a0.TX?"},
  };
  std::vector<file_spec_row> entries;
  for (const row& r : rows) entries.push_back({r.stored, "text"});
  built_archive a = build_archive(entries);
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  const e2e::taq_result t = e2e::run_taq_in(dir, {"t", dir.file("t.taq")});
  EXPECT_EQ(t.status, 0) << t.out;
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    EXPECT_NE(t.out.find(std::string("Testing  ") + r.shown), std::string::npos) << t.out;
  }
  // The cast matters where char is signed: the UTF-8 bytes of Ç would be negative and fail the
  // comparison. Line ends are the only control characters below 0x20 let through.
  for (const char c : t.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r') << int(c);
}

TEST(extract_e2e, a_planted_link_in_the_target_is_not_followed) {
  built_archive a = build_archive({{"DOCS\\A.TXT", "from the archive"}});
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  dir.make_dir("outside");
  dir.make_dir("out");
  // If the link were followed, DOCS\A.TXT would be written into "outside".
  fs::create_directory_symlink(dir.file("outside"), dir.file("out/DOCS"));
  const e2e::taq_result r = e2e::run_taq_in(dir, {"x", "-o+", dir.file("t.taq"), "DOCS/A.TXT", dir.file("out") + "/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_empty(dir.file("outside")));
  // The link must also survive: -o+ allows overwriting a file, but not swapping the link for a
  // real directory.
  EXPECT_TRUE(fs::is_symlink(dir.file("out/DOCS")));
  EXPECT_NE(r.out.find(", 1 error(s),"), std::string::npos) << r.out;
}

TEST(extract_e2e, overwrite_switches_and_esc_on_the_question) {
  const built_archive a = build_archive({{"A.TXT", "new"}});
  struct row {
    const char* name;
    // Placed between the command and the archive name, in this order. The row with both -y and -o-
    // expects "new", so -y decides even with -o- after it.
    std::vector<std::string> switches;
    const char* after;
    int status;
    const char* said;  // on standard error; "" for nothing
  } rows[] = {
      {"o+", {"-o+"}, "new", 0, ""},
      {"o-", {"-o-"}, "old", 0, ""},
      {"n", {"-n"}, "old", 0, ""},
      {"y wins over o-", {"-y", "-o-"}, "new", 0, ""},
      // Nobody answered: the file stays, and the run says that it left one out.
      {"ask with no input keeps the file", {}, "old", 1, "taq: no answer (input ended), existing file kept: "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    // The file has to exist before the run, or there would be nothing to overwrite or ask about.
    dir.write("out/A.TXT", "old");
    std::vector<std::string> args = {"e"};
    args.insert(args.end(), r.switches.begin(), r.switches.end());
    args.insert(args.end(), {dir.file("t.taq"), "*.*", dir.file("out") + "/"});
    const e2e::taq_result x = e2e::run_taq_in(dir, args);
    EXPECT_EQ(x.status, r.status) << x.out << x.err;
    EXPECT_EQ(dir.read("out/A.TXT"), r.after);
    if (r.said[0]) {
      // The file is named by its DOS path, whose middle depends on the temporary directory, so
      // only its start "C:" and its end are checked.
      EXPECT_NE(x.err.find(std::string(r.said) + "C:"), std::string::npos) << x.err;
      EXPECT_NE(x.err.find("\\OUT\\A.TXT\n"), std::string::npos) << x.err;
    } else {
      EXPECT_EQ(x.err, "");
    }
  }
}

TEST(extract_e2e, target_without_drive_letter_needs_its_directories) {
  const built_archive a = build_archive({{"DOCS\\A.TXT", "a"}, {"B.TXT", "b"}});
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  // Made beforehand in small letters, and used as it is: the files are read back below "rel", not
  // "REL". Only DOCS has to be created.
  dir.make_dir("rel");
  // A relative target is taken below the current directory and gets its directories
  // as an absolute one does.
  const e2e::taq_result x = e2e::run_taq_in(dir, {"x", dir.file("t.taq"), "*.*", "rel/"});
  EXPECT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(dir.read("rel/DOCS/A.TXT"), "a");
  EXPECT_EQ(dir.read("rel/B.TXT"), "b");
  // An absolute target gets its directories (made in capitals, as DOS names are).
  const e2e::taq_result y = e2e::run_taq_in(dir, {"x", dir.file("t.taq"), "*.*", dir.file("abs/new") + "/"});
  EXPECT_EQ(y.status, 0) << y.out;
  EXPECT_EQ(dir.read("ABS/NEW/DOCS/A.TXT"), "a");
  EXPECT_EQ(dir.read("ABS/NEW/B.TXT"), "b");
}

TEST(extract_e2e, a_commented_archive_never_yields_a_comment_file) {
  // Two entries are stored, but the first holds the comment text and is no file to extract.
  const built_archive a = build_archive({{"", "A comment line\r\n"}, {"A.TXT", "a"}}, archive_options{.level = 3, .commented = true, .password = ""});
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  const e2e::taq_result x = e2e::run_taq_in(dir, {"x", dir.file("t.taq"), "*.*", dir.file("out") + "/"});
  EXPECT_EQ(x.status, 0) << x.out;
  // The target was not made beforehand, so it appears in capitals. A comment written as a file
  // would be a second name here.
  EXPECT_EQ(tree_of(dir.file("OUT")), std::vector<std::string>{"A.TXT"});
  EXPECT_NE(x.out.find("A comment line"), std::string::npos);
  // The comment goes to standard output and is left out of the count: 1 file, not 2.
  EXPECT_NE(x.out.find("Done, 1 file(s) processed, 0 error(s),"), std::string::npos) << x.out;
}

}  // namespace
