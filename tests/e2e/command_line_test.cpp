// End-to-end tests of the command line: the usage text byte for byte, the exit status
// and standard error line of each way a command line can end, and the arguments that
// must not misfire (names with "-", wildcards a shell expanded, quotes a shell took).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

// The banner and usage text as a Linux terminal receives them: TAQ for DOS's CR LF
// line ends become LF, so "<Switches>" (CR LF LF on DOS) is followed by two LFs.
const std::string expected_usage =
    "\n"
    "TAQ - Thrifty Quire PackerVer 1.02 [Oct 17 1997], Linux edition \n"
    "Usage:   TAQ <command> -<switch 1> ... -<switch N> <archive> <files...>                  <path_to_extract>\n"
    "         or  TAQ\n"
    "\n"
    " <Commands>\n"
    " a  Add files to archive           u  Update files in archive\n"
    " f  Freshen files in archive       m  Move to archive\n"
    " x  Extract files with full path   e  Extract archive files\n"
    " d  Delete archive files           v  Verbosely list contents of archive\n"
    " l  List contents of archive       en Enters the specified archive\n"
    " t  Test archive files             k  Lock Archive\n"
    " ?  [ -?, -H, -h, /?, /H, /h]  Shows this help\n"
    "\n"
    "<Switches>\n"
    "\n"
    " r  Recurse subdirectories\n"
    " y  Assume YES on all queries       n  Assume NO on all queries\n"
    " c'file'  Set 'file' as commentary  p'passw' Set the password\n"
    " o+ Overwrite existing files        o- Do not overwrite existing files\n"
    " m<0..7> Compression level 0 = Fastest... 3 = Normal(default)... 7 = Max\n"
    " v<1..9> Set Volume 1=Auto, 2=50K, 3=100K..., 6=720K, 7=1.2M, 8=1.44M, 9=2.88M\n";

// One command line that must print the whole usage text. Standard output is not a field because
// every row expects the same text; rows differ only in exit status and in what standard error
// says.
struct usage_row {
  const char* name;
  std::vector<std::string> args;
  // 0 when help was asked for, 2 when the command line was incomplete or unknown.
  int status;
  bool error_line;  // a "taq: ..." line on standard error
};

// Incomplete commands get the usage text alone, while an unknown word gets an error line as well,
// so a script can tell the two apart although both end with 2.
const usage_row usage_rows[] = {
    {"? asks for help", {"?"}, 0, false},
    {"-h asks for help", {"-h"}, 0, false},
    {"ah arc: help is tried before add", {"ah", "arc"}, 0, false},
    {"x alone is incomplete", {"x"}, 2, false},
    {"a alone is incomplete", {"a"}, 2, false},
    {"t alone is incomplete", {"t"}, 2, false},
    {"an unknown command word", {"zz", "arc"}, 2, true},
};

// The text is compared whole, so even the blank before the banner's line end and the double LF
// after "<Switches>" count. Any change to the program's help must be repeated in expected_usage.
TEST(UsageText, PrintedByteForByteWithTheRightExitStatus) {
  e2e::temp_dir dir;
  for (const usage_row& row : usage_rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq_in(dir, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, expected_usage);
    // rfind with position 0 can match only at the very start, which makes it a starts-with check.
    // The other branch wants standard error empty, so a stray warning fails a help row.
    if (row.error_line)
      EXPECT_EQ(r.err.rfind("taq: ", 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
}

// Status 1 means the command line was complete but the archive could not be read; status 2 means
// no archive was named at all.
TEST(CommandLine, SilentEndsSayWhyOnStandardError) {
  e2e::temp_dir dir;
  // The file is lower case on disk and the argument has no extension, yet the message must say
  // NOTARC.TAQ, so the rows also cover how an archive name is completed and found.
  dir.write("notarc.taq", "this is not an archive\n");
  // Two bytes are enough to open the file but not to hold a signature; the outcome must be the
  // same message as for a wrong signature.
  dir.write("short.taq", "WU");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* reason;  // the end of the standard error line
  } rows[] = {
      {"list of a missing archive", {"l", "nothere"}, 1, "NOTHERE.TAQ: no such archive"},
      {"test of a missing archive", {"t", "nothere"}, 1, "NOTHERE.TAQ: no such archive"},
      {"list of a file that is not an archive", {"l", "notarc"}, 1, "NOTARC.TAQ: not a TAQ archive"},
      {"a file too short for the signature", {"v", "short"}, 1, "SHORT.TAQ: not a TAQ archive"},
      {"extract from a missing archive", {"x", "nothere"}, 1, "NOTHERE.TAQ: no such archive"},
      {"list without an archive", {"l"}, 2, "no archive name given (taq ? shows the usage)"},
      {"switches but no archive", {"a", "-r"}, 2, "no archive name given (taq ? shows the usage)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq_in(dir, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");  // nothing on standard output, as before
    // A failed ASSERT leaves the whole test, so the rows after it do not run.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.rfind("taq: ", 0), 0u) << r.err;
    // Only the start and the end of the message are compared. The archive's full DOS path can
    // stand between them, and it depends on the scratch directory.
    const std::string line = row.reason + std::string("\n");
    // Without this check a shorter message would make the subtraction below wrap around, and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(r.err.size(), line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
    // The message ends with the line feed of the expected line, so a count of one proves that
    // nothing else was printed before it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(CommandLine, ArgumentsAreTakenTheLinuxWay) {
  e2e::temp_dir dir;
  dir.make_dir("sub");
  // The file is deliberately no archive: the error message repeats the path as the program
  // resolved it, which shows how the argument was translated.
  dir.write("sub/notarc.taq", "plain text");
  // A path through "/" names the same file as one through the DOS separator.
  for (const std::string& arg : {std::string("sub/notarc"), dir.file("sub/notarc")}) {
    SCOPED_TRACE(arg);
    const e2e::taq_result r = e2e::run_taq_in(dir, {"l", arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\\SUB\\NOTARC.TAQ: not a TAQ archive"), std::string::npos) << r.err;
    // The relative argument must be reported as a full path too. The check needs a scratch
    // directory whose DOS path contains C:\TMP\, so moving temp_dir elsewhere would fail here.
    EXPECT_NE(r.err.find("C:\\TMP\\"), std::string::npos) << r.err;
  }
}

TEST(CommandLine, ArgumentsThatCannotBeUsedStopWithStatus2) {
  e2e::temp_dir dir;
  std::string long_spec;  // nine directories of eight letters: 86 characters
  // Nine rounds of 9 characters give 81, and "x.txt" makes 86, seven over the limit of 79. Each
  // part alone is a valid DOS name, so only the total length can be the cause.
  for (int i = 0; i < 9; ++i) long_spec += "dirnamex/";
  long_spec += "x.txt";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of the standard error line
  } rows[] = {
      {"a password switch with no room for its quotes", {"a", "-p", "arc", "*.txt"}, "-p\"'secret'\""},
      {"a comment switch with no room for its quotes", {"a", "-c", "arc"}, "-c\"'NOTE.TXT'\""},
      {"a wildcard in the archive name", {"a", "-r", "*.txt"}, "holds a wildcard"},
      {"a new name that is not a DOS name", {"l", "much_too_long_name"}, "is not a valid DOS name"},
      {"a file argument over 79 characters", {"t", "arc", long_spec}, "longer than 79 characters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq_in(dir, row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("taq: ", 0), 0u) << r.err;
    // For the two switch rows this is the suggested spelling: double quotes around the single
    // ones, because a shell would otherwise remove the single quotes before the program sees them.
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  // The password and comment rows name arc as the archive to add to; a refused switch must not
  // leave one behind.
  EXPECT_FALSE(dir.exists("ARC.TAQ"));
}

TEST(CommandLine, ANameWithADashIsNoSwitch) {
  // "my-bk" once counted as the switch y, so DOCS became the archive and every file of
  // the directory was moved into it.
  e2e::temp_dir dir;
  dir.write("docs/a.txt", "in docs\n");
  dir.write("keep.txt", "stays here\n");
  // The directory name alone selects its files, without -r. Since m removes what it packs, a
  // misread argument would cost files, and keep.txt outside docs is there to show that.
  const e2e::taq_result m = e2e::run_taq_in(dir, {"m", "my-bk", "docs"});
  EXPECT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_TRUE(dir.exists("MY-BK.TAQ"));
  // This is the archive that would appear if docs were taken as the archive name.
  EXPECT_FALSE(dir.exists("DOCS.TAQ"));
  EXPECT_EQ(dir.read("keep.txt"), "stays here\n");
  const e2e::taq_result l = e2e::run_taq_in(dir, {"v", "my-bk"});
  EXPECT_NE(l.out.find("DOCS\\A.TXT"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("KEEP.TXT"), std::string::npos) << l.out;
}

TEST(CommandLine, MoreArgumentsThanTheCommandTakesDoNothing) {
  e2e::temp_dir dir;
  dir.write("f1.txt", "one\n");
  dir.write("f2.txt", "two\n");
  // The test, delete, extract, list and lock rows need a real archive, so that they would have
  // something to act on if the extra argument were not refused.
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "old", "f1.txt"}).status, 0);
  const std::string old_archive = dir.read("OLD.TAQ");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  } rows[] = {
      {"add with an expanded *.txt", {"a", "arc", "f1.txt", "f2.txt"}, "one file argument only (quote wildcards: '*.txt')"},
      {"move, switches first", {"m", "-m7", "arc", "f1.txt", "f2.txt"}, "one file argument only (quote wildcards: '*.txt')"},
      {"test", {"t", "old", "f1.txt", "f2.txt"}, "one file argument only (quote wildcards: '*.txt')"},
      {"delete", {"d", "old", "f1.txt", "f2.txt"}, "one file argument only (quote wildcards: '*.txt')"},
      {"extract with a path and more", {"x", "old", "*.*", "out/", "f2.txt"}, "one file argument only (quote wildcards: '*.txt')"},
      // Two files of an expanded wildcard: the second would be taken as the target.
      {"extract to a file", {"e", "old", "f1.txt", "f2.txt"}, "is a file, not a directory (quote wildcards: '*.txt')"},
      {"list with a file argument", {"l", "old", "f1.txt"}, "take the archive only (quote wildcards: '*.txt')"},
      {"lock with a second argument", {"k", "old", "f1.txt"}, "takes the archive only (quote wildcards: '*.txt')"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq_in(dir, row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string line = row.reason + std::string("\n");
    ASSERT_GE(r.err.size(), line.size()) << r.err;
    EXPECT_EQ(r.err.rfind("taq: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
  }
  // Checked once for all rows, which share the directory. ARC.TAQ could come from the add or move
  // row, a changed OLD.TAQ from delete or lock, and a lost f1.txt or f2.txt from move.
  EXPECT_FALSE(dir.exists("ARC.TAQ"));
  EXPECT_EQ(dir.read("OLD.TAQ"), old_archive);
  EXPECT_EQ(dir.read("f1.txt"), "one\n");
  EXPECT_EQ(dir.read("f2.txt"), "two\n");
}

TEST(CommandLine, IgnoredSwitchesAreNamedAndChangeNothing) {
  e2e::temp_dir dir;
  dir.write("a.txt", std::string(3000, 'a'));
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "plain", "a.txt"}).status, 0);
  // Four ways to be ignored: an unknown letter, a level above 7, a known letter followed by one
  // that is dropped, and a lone dash. The dash stands right before the archive name and must not
  // be taken for it.
  const e2e::taq_result r = e2e::run_taq_in(dir, {"a", "-q", "-m9", "-ry", "-", "warned", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("taq: warning: the switch -q changes nothing and is ignored\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("taq: warning: the switch -m9 changes nothing and is ignored\n"), std::string::npos) << r.err;
  // The r still counts here, so the warning names just the dropped letter and not the whole
  // switch.
  EXPECT_NE(r.err.find("taq: warning: in the switch -ry, \"y\" is ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("taq: warning: the switch - changes nothing"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" Normal "), std::string::npos) << r.out;  // -m9 kept the level
  // Switches that are taken whole say nothing.
  const e2e::taq_result quiet = e2e::run_taq_in(dir, {"a", "-m7", "-r", "-v0", "-o+", "other", "a.txt"});
  // -v0 passes without a warning too, although the usage text lists only 1 to 9.
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(CommandLine, NamesWithoutAnExtensionAreDosMasks) {
  e2e::temp_dir dir;
  dir.write("README", "no extension\n");
  dir.write("notes.txt", "with one\n");
  // A mask ending in a dot selects names that have no extension, so README goes in and notes.txt
  // stays out.
  const e2e::taq_result a = e2e::run_taq_in(dir, {"a", "arc", "*."});
  ASSERT_EQ(a.status, 0) << a.err;
  const e2e::taq_result l = e2e::run_taq_in(dir, {"l", "arc"});
  EXPECT_NE(l.out.find(" README "), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("NOTES.TXT"), std::string::npos) << l.out;
  // Puts NOTES.TXT into the same archive, so the extraction below has an entry to leave out;
  // otherwise its last check would prove nothing.
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "*.txt"}).status, 0);
  dir.make_dir("out");
  // "README." with the trailing dot must match the entry stored as README.
  const e2e::taq_result e = e2e::run_taq_in(dir, {"e", "arc", "README.", "out/"});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(dir.read("out/README"), "no extension\n");
  EXPECT_FALSE(dir.exists("out/NOTES.TXT"));
}

}  // namespace
