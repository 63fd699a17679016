// Tests of the command-line face: what each command word does to real archives and
// files in a temporary directory, the switches between command word and archive, the
// archive name, the extraction path and the change of directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/test_archive_writer.h"
#include "frame/command_line.h"
#include "frame/operation_hooks.h"
#include "frame/settings.h"
#include "ops/extract_test_support.h"
#include "ops/ops_state_reset.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "shell/shell_loop.h"

namespace {

namespace fs = std::filesystem;

std::string usage_output;  // the frame's standard output (usage text, listings)
std::string console;       // console lines, one per line

// Standard output and console lines are kept instead of printed.
presenter_ops capture_ops;
// Starts from a copy of the plain presenter, so the operations not replaced here keep their
// behaviour, and swaps the two that would print. presenter_install gets the address of
// capture_ops, which therefore lives at namespace scope and not on this function's stack.
void install_capture() {
  capture_ops = *plain_presenter();
  capture_ops.standard_output = [](const char* bytes, size_t count) { usage_output.append(bytes, count); };
  capture_ops.console_line = [](const std::string& text) { console += text + "\n"; };
  presenter_install(&capture_ops);
}

// Runs whole command lines inside the test process. The code under test keeps its state in globals
// (settings, file_spec, console, the current directory), so SetUp resets them and moves into a
// temporary directory, and TearDown moves out and resets again. Both may be called again within
// one test, as the dispatch test does for its rows.
class CommandLineTest : public testing::Test {
 protected:
  // googletest calls this once before the first test of the suite, so the platform layer is up
  // before any SetUp asks for a DOS directory.
  static void SetUpTestSuite() { platform_init(); }
  void SetUp() override {
    reset_operation_state();
    shell_loop_reset();
    install_start_up_hooks();
    install_capture();
    usage_output.clear();
    console.clear();
    // Must be read before the dos_chdir below, because TearDown goes back to it.
    saved_dir_ = dos_current_dir_slash();
    ASSERT_EQ(dos_chdir(work_.dos().c_str()), 0);  // whatever a command writes lands here
    // Read back from the DOS layer instead of reusing work_.dos(): this form ends in a backslash,
    // so the tests can append a file name directly, as in cwd_ + "BACK.TAQ".
    cwd_ = dos_current_dir_slash();
  }
  void TearDown() override {
    std::string dir = saved_dir_;
    // The saved path ends in a backslash, which is cut before changing to it. A drive root such as
    // "C:\" is exactly three characters long and must keep its backslash, since "C:" alone does
    // not name the root.
    if (dir.size() > 3) dir.pop_back();
    // Turns the drive letter into a zero-based number, so 'C' gives 2. The drive is selected
    // separately because a DOS change of directory does not switch the current drive.
    dos_set_drive(dir[0] - 'A');
    dos_chdir(dir.c_str());
    catalogue_reset();
    presenter_install(nullptr);
    reset_operation_state();
  }
  // Takes the arguments without the program name. The vector is passed by value because "taq" is
  // put in front and argv needs writable characters. The pointers are collected after the insert,
  // which would otherwise move the strings they point into. The closing null pointer is not part
  // of the count passed on, as in a real main.
  void run(std::vector<std::string> args) {
    args.insert(args.begin(), "taq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    run_command_line(static_cast<int>(args.size()), argv.data());
    con_puts("\r\n");  // hands the last console row to the presenter
    stderr_ = testing::internal::GetCapturedStderr();
  }
  test_archive::temp_dir work_;
  std::string saved_dir_, cwd_, stderr_;
};

TEST(ClassifyCommand, TheFirstSetTheWordHitsDecides) {
  const struct {
    const char* word;
    command_kind kind;
  } rows[] = {
      {"?", command_help},      {"h", command_help},       {"-?", command_help},   {"/H", command_help},
      {"ah", command_help},     // help is tried before add
      {"a", command_add},       {"u", command_add},        {"F", command_add},     {"m", command_add},
      {"k", command_lock},      {"t", command_test},       {"d", command_delete},
      {"vd", command_delete},   // delete is tried before list
      {"x", command_extract},   {"e", command_extract},    {"en", command_extract}, {"xn", command_extract},
      {"-en", command_extract}, {"l", command_list},       {"V", command_list},
      {"zz", command_unknown},  {"", command_unknown},     {"9", command_unknown},
  };
  // The rows show that a word is matched by the letters in it, in either case, and not as a whole:
  // "vd" holds letters of both list and delete, and the set tried first wins. A word that hits no
  // set, the empty one included, is unknown.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(classify_command(row.word), row.kind);
  }
}

// The directory every dispatch row starts in: two archives of real entries, one under a
// name that looks like a switch, and a file to add.
struct dispatch_dir {
  test_archive::temp_dir dir;
  dispatch_dir() {
    // TOP.TXT lies at the top and IN.TXT below DOCS, so extraction with paths and without them
    // leave different files behind.
    const auto arc = extract_test::build_archive({{"TOP.TXT", "top"}, {"DOCS\\IN.TXT", "in"}});
    extract_test::write_file(dir.host() + "/ARC.TAQ", arc.image);
    extract_test::write_file(dir.host() + "/MY-ARC.TAQ", arc.image);
    extract_test::write_file(dir.host() + "/-R.TAQ", arc.image);
    std::ofstream(dir.host() + "/NOTE.TXT") << "note";
    std::ofstream(dir.host() + "/PLAN") << "plan";
  }
  bool has(const std::string& name) const { return fs::exists(dir.host() + "/" + name); }
  // Reads the byte at offset 9 of the archive. The freshly built archives hold 100 there, and the
  // k row expects locking to change it. A missing file reads as empty and gives 0, as does one of
  // nine bytes or fewer, so a vanished archive also fails the comparison with 100 in
  // nothing_changed.
  uint8_t lock_byte(const std::string& name) const {
    std::ifstream in(dir.host() + "/" + name, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    return b.size() > 9 ? uint8_t(b[9]) : 0;
  }
};

struct dispatch_row {
  const char* name;
  std::vector<std::string> args;  // after the program path
  const char* keys;               // typed before the run (answers to questions)
  // A plain function pointer, so the lambdas in the table cannot capture anything. They see the
  // result through the directory passed in or through globals such as console and file_spec.
  bool (*effect)(const dispatch_dir& d);  // what the command did, looked at afterwards
  int exit_status;
  bool usage_printed;
  int with_paths;
  // Expected value of the global of the same name: 1 in the rows that get as far as adding,
  // extracting, testing, deleting or locking, even when the archive then fails to open, and 0 for
  // help, listings and refused command lines.
  int operation_done;
  int command_line_mode = 1;  // entering the shell leaves command-line mode
};

// Each condition rules out one kind of side effect: a deleted archive, a moved file, a new
// BACK.TAQ, extracted files, a changed lock byte or a test run. A row for a command with another
// effect needs a condition added here.
bool nothing_changed(const dispatch_dir& d) {
  return d.has("ARC.TAQ") && d.has("NOTE.TXT") && !d.has("BACK.TAQ") && !d.has("IN.TXT") && !d.has("DOCS") &&
         d.lock_byte("ARC.TAQ") == 100 && d.lock_byte("-R.TAQ") == 100 && console.find(" Testing ") == std::string::npos;
}
// The spaces around the name match it as a column of the listing, and the count shows that the
// entry below DOCS was listed too.
bool listed(const dispatch_dir&) {
  return console.find(" TOP.TXT ") != std::string::npos && console.find("2 files") != std::string::npos;
}
bool in_the_shell(const dispatch_dir&) {
  return panel.view == archive_view && std::string(archive_state.current_archive).find("ARC.TAQ") != std::string::npos;
}
// IN.TXT is stored as DOCS\IN.TXT, so finding it at the top with no DOCS directory shows that the
// stored path was dropped.
bool extracted_flat(const dispatch_dir& d) { return d.has("IN.TXT") && d.has("TOP.TXT") && !d.has("DOCS"); }
bool tested(const char* archive) {
  return console.find(std::string("archive ")) != std::string::npos && console.find(archive) != std::string::npos &&
         console.find("2 file(s) processed, 0 error(s)") != std::string::npos;
}

// Exit status 0 means the command was carried out, 1 that the archive could not be opened, and 2
// that the command line itself was refused. Asking for help prints the usage text with 0, while an
// incomplete or unknown command prints it with 2.
const dispatch_row dispatch_rows[] = {
    {"ah arc prints the usage text", {"ah", "arc"}, "", nothing_changed, 0, true, 0, 0},
    {"? prints the usage text", {"?"}, "", nothing_changed, 0, true, 0, 0},
    {"vd arc deletes", {"vd", "arc"}, "", [](const dispatch_dir& d) { return !d.has("ARC.TAQ"); }, 0, false, 0, 1},
    {"en arc enters the shell on ARC.TAQ", {"en", "arc"}, "", in_the_shell, 0, false, 0, 1, 0},
    {"xn arc enters the shell too", {"xn", "arc"}, "", in_the_shell, 0, false, 0, 1, 0},
    {"-en arc extracts: its second character is e", {"-en", "arc"}, "", extracted_flat, 0, false, 0, 1},
    {"x arc extracts with paths", {"x", "arc"}, "", [](const dispatch_dir& d) { return d.has("DOCS/IN.TXT"); },
     0, false, 1, 1},
    {"e arc extracts without paths", {"e", "arc"}, "", extracted_flat, 0, false, 0, 1},
    {"a back.zip adds to BACK.TAQ", {"a", "back.zip"}, "",
     [](const dispatch_dir& d) { return d.has("BACK.TAQ") && d.has("NOTE.TXT"); }, 0, false, 0, 1},
    {"u and f add too", {"uf", "back"}, "", [](const dispatch_dir& d) { return d.has("BACK.TAQ"); }, 0, false, 0, 1},
    {"m moves", {"m", "back", "NOTE.TXT"}, "",
     [](const dispatch_dir& d) { return d.has("BACK.TAQ") && !d.has("NOTE.TXT"); }, 0, false, 0, 1},
    {"a arc -r passes -r as the file argument", {"a", "arc", "-r"}, "",
     [](const dispatch_dir&) { return std::string(file_spec.selection_pattern) == "-R"; }, 0, false, 0, 1},
    {"a name with - inside is an archive, not a switch", {"t", "my-arc", "real"}, "",
     [](const dispatch_dir&) { return console.find("MY-ARC.TAQ") != std::string::npos; }, 0, false, 0, 1},
    {"m my-bk plan moves PLAN into MY-BK.TAQ", {"m", "my-bk", "plan"}, "",
     [](const dispatch_dir& d) { return d.has("MY-BK.TAQ") && !d.has("PLAN"); }, 0, false, 0, 1},
    {"t arc tests", {"t", "arc"}, "", [](const dispatch_dir&) { return tested("ARC.TAQ"); }, 0, false, 0, 1},
    {"k arc locks, switches not skipped", {"k", "-r"}, "\r",
     [](const dispatch_dir& d) { return d.lock_byte("-R.TAQ") != 100 && d.lock_byte("ARC.TAQ") == 100; },
     0, false, 0, 1},
    {"l arc lists", {"l", "arc"}, "", listed, 0, false, 0, 0},
    {"v arc lists verbosely", {"V", "-y", "arc"}, "", listed, 0, false, 0, 0},
    // Incomplete, unknown and failing command lines.
    {"x alone prints the usage text", {"x"}, "", nothing_changed, 2, true, 0, 0},
    {"a alone prints the usage text", {"a"}, "", nothing_changed, 2, true, 0, 0},
    {"t alone prints the usage text", {"t"}, "", nothing_changed, 2, true, 0, 0},
    {"k alone prints the usage text", {"k"}, "", nothing_changed, 2, true, 0, 0},
    {"an unknown command word prints the usage text", {"zz", "arc"}, "", nothing_changed, 2, true, 0, 0},
    {"only switches and no archive", {"a", "-r"}, "", nothing_changed, 2, false, 0, 0},
    {"l alone has no archive to open", {"l"}, "", nothing_changed, 2, false, 0, 0},
    {"an archive that does not open", {"t", "missing"}, "",
     [](const dispatch_dir& d) { return nothing_changed(d) && !d.has("MISSING.TAQ"); }, 1, false, 0, 1},
    {"a list of an archive that does not open", {"l", "missing"}, "",
     [](const dispatch_dir& d) { return nothing_changed(d) && console.find(" Name ") == std::string::npos; }, 1,
     false, 0, 0},
    {"a password switch without room for its quotes", {"a", "-p", "arc"}, "", nothing_changed, 2, false, 0, 0},
    {"a wildcard in the archive name", {"a", "-r", "*.txt"}, "", nothing_changed, 2, false, 0, 0},
    // More arguments than the command takes: a shell expanded an unquoted wildcard.
    {"a with two file arguments", {"a", "-r", "arc", "f1", "f2"}, "", nothing_changed, 2, false, 0, 0},
    {"t with two file arguments", {"t", "arc", "f1", "f2"}, "", nothing_changed, 2, false, 0, 0},
    {"x with a second path", {"x", "arc", "*.*", "out", "more"}, "", nothing_changed, 2, false, 0, 0},
    {"l with a file argument", {"l", "arc", "a.txt"}, "", nothing_changed, 2, false, 0, 0},
    {"k with switches before the archive", {"k", "-r", "arc"}, "\r", nothing_changed, 2, false, 0, 0},
};

TEST_F(CommandLineTest, EachCommandWordDoesWhatItSays) {
  for (const dispatch_row& row : dispatch_rows) {
    SCOPED_TRACE(row.name);
    // Called by hand so that a row does not see the settings, console text or archive state of the
    // row before it.
    SetUp();
    dispatch_dir d;
    ASSERT_EQ(dos_chdir(d.dir.dos().c_str()), 0);
    // SetUp took cwd_ from work_, but this row runs in the directory of d.
    cwd_ = dos_current_dir_slash();
    input_test_mode();
    // Queued before the run, which does not return until the command is done, so a question finds
    // its answer waiting.
    queue_text(row.keys);
    run(row.args);
    // The effects read globals as well as files, so they are checked before TearDown resets that
    // state.
    EXPECT_TRUE(row.effect(d)) << "console:\n" << console << "stdout:\n" << usage_output << "stderr:\n" << stderr_;
    EXPECT_EQ(outcome_exit_status(), row.exit_status) << stderr_;
    EXPECT_EQ(usage_output.find("Usage:") != std::string::npos, row.usage_printed);
    EXPECT_EQ(settings.with_paths, row.with_paths);
    EXPECT_EQ(operation_done, row.operation_done);
    EXPECT_EQ(settings.command_line_mode, row.command_line_mode);
    // Every failure but a printed usage text says why on standard error.
    if (row.exit_status != 0 && !row.usage_printed) {
      EXPECT_NE(stderr_.find("taq: "), std::string::npos);
    }
    // Leaves the directory of d while it still exists; d is destroyed after this, at the end of
    // the loop body.
    TearDown();
  }
}

TEST_F(CommandLineTest, SwitchesBetweenCommandWordAndArchiveAreApplied) {
  // Gives the pattern *.TXT a file to select.
  std::ofstream(work_.host() + "/A.TXT") << "a";
  run({"a", "-m7", "-y", "-o-", "back", "*.TXT"});
  EXPECT_EQ(settings.level, 7);
  EXPECT_EQ(settings.assume_yes, 1);
  EXPECT_EQ(settings.overwrite_mode, 1);
  EXPECT_EQ(std::string(settings.target_archive), cwd_ + "BACK.TAQ");
  EXPECT_STREQ(file_spec.selection_pattern, "*.TXT");
  // The pattern is also split at its dot into a name mask and an extension mask, and the dot is in
  // neither.
  EXPECT_STREQ(file_spec.name_mask, "*");
  EXPECT_STREQ(file_spec.ext_mask, "TXT");
  EXPECT_EQ(outcome_exit_status(), 0);
}

TEST_F(CommandLineTest, AddFromADriveRootSelectsTheFirstDirectory) {
  // taq a -r -m7 back c:\data\*.txt: the archive lands in the directory current at the
  // start, then the root of C: becomes current and DATA is selected there.
  run({"a", "-r", "-m7", "back", "c:\\data\\*.txt"});
  EXPECT_EQ(std::string(settings.target_archive), cwd_ + "BACK.TAQ");
  EXPECT_EQ(settings.recurse, 1);
  EXPECT_EQ(settings.level, 7);
  EXPECT_STREQ(file_spec.source_dir, "C:\\");
  EXPECT_STREQ(file_spec.dir_filter, "DATA\\");
  // The run stays in the new directory, which is why the archive name above is compared with cwd_,
  // taken before the run.
  EXPECT_EQ(dos_current_dir_slash(), "C:\\");
}

TEST_F(CommandLineTest, CountSwitchesStopsAtTheFirstArgumentWithoutADash) {
  const struct {
    std::vector<std::string> args;
    int count;
  } rows[] = {
      {{"a"}, 0},
      {{"a", "arc"}, 0},
      {{"a", "-r", "arc", "-m7"}, 1},
      {{"a", "-r", "-m7", "-v3"}, 3},  // the scan stops at the end of the list
      {{"a", "x-y", "arc"}, 0},         // a "-" inside a name is no switch
      {{"a", "-", "arc"}, 1},           // a lone "-" is one (that changes nothing)
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.size());
    // Starts each row from reset settings, so that no switch of an earlier row carries over.
    reset_settings();
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "taq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Unlike in run, no null pointer ends this argv, so the scan has to stop by the count. In the
    // row made up of switches up to its end, nothing else would stop it.
    EXPECT_EQ(count_switches(static_cast<int>(argv.size()), argv.data()), row.count);
  }
}

TEST_F(CommandLineTest, ArchiveNameAlwaysEndsInTaq) {
  const struct {
    const char* argument;
    std::string name;
  } rows[] = {
      {"back", cwd_ + "BACK.TAQ"},
      {"back.zip", cwd_ + "BACK.TAQ"},  // the extension is always replaced
      {"Back.Taq", cwd_ + "BACK.TAQ"},
      {"SUB\\arc.x", cwd_ + "SUB\\ARC.TAQ"},
      {"a.b.c", cwd_ + "A.B.TAQ"},
      {"c:\\tmp\\back.zip", "C:\\TMP\\BACK.TAQ"},  // with a colon no directory is put before it
      {"D:ARC", "D:ARC.TAQ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    // Filled beforehand so that a call that leaves the buffer untouched is noticed. It holds 79
    // characters and the terminator.
    char buffer[80] = "junk";
    EXPECT_EQ(make_archive_name(buffer, row.argument), 0);
    EXPECT_EQ(std::string(buffer), row.name);
  }
  char buffer[80] = "junk";
  // No argument is not an error: the name becomes empty and the result is 0, unlike the refused
  // names, which give -1.
  EXPECT_EQ(make_archive_name(buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(CommandLineTest, ArchiveNamesThatCannotNameAnArchiveAreRefused) {
  // 3 + 70 + 8 = 81 characters before the extension is added, already more than the 79 that fit.
  const std::string too_long = "C:\\" + std::string(70, 'D') + "\\ARCHIVE";
  const char* rows[] = {"sub\\", "c:\\", "*.zip", "ba?k", too_long.c_str()};
  for (const char* argument : rows) {
    SCOPED_TRACE(argument);
    char buffer[80] = "junk";
    std::string reason;
    EXPECT_EQ(make_archive_name(buffer, argument, &reason), -1);
    // A refusal also empties the buffer, so no half-built name is left for a caller to open.
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(reason.empty());
  }
}

TEST_F(CommandLineTest, ExtractPathIsAFullPathOrTheCurrentDirectory) {
  const struct {
    const char* argument;
    std::string path;
  } rows[] = {
      {"C:\\OUT", "C:\\OUT"},
      {"OUT\\", cwd_ + "OUT\\"},             // relative: below the current directory
      {"SUB\\OUT", cwd_ + "SUB\\OUT"},
      {"\\OUT\\", cwd_.substr(0, 2) + "\\OUT\\"},  // on the current drive
      {".", cwd_},
      {nullptr, cwd_},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument ? row.argument : "none");
    EXPECT_EQ(set_extract_path(row.argument), 0);
    EXPECT_EQ(std::string(settings.extract_path), row.path);
  }
  // 80 characters are one too many. The path afterwards is cwd_, which the last row had set, and
  // not a cut-off piece of the long argument.
  EXPECT_EQ(set_extract_path(std::string(80, 'X').c_str()), -1);
  EXPECT_EQ(std::string(settings.extract_path), cwd_);
  // Relative, it would only grow longer than 79 characters below the directory.
  EXPECT_EQ(set_extract_path(std::string(79 - cwd_.size() + 1, 'X').c_str()), -1);
}

TEST_F(CommandLineTest, ChangeToPathNeedsAColonAndABackslash) {
  // An array and not a string literal, because change_to_path writes the upper-cased path back
  // into it.
  char root[] = "c:\\";
  EXPECT_EQ(change_to_path(root), 0);
  EXPECT_STREQ(root, "C:\\");  // upper-cased in place
  EXPECT_EQ(dos_current_dir_slash(), "C:\\");
  char tmp[] = "c:\\tmp\\";
  EXPECT_EQ(change_to_path(tmp), 0);
  EXPECT_EQ(dos_current_dir_slash(), "C:\\TMP\\");
  char relative[] = "SUB\\";
  char bare[] = "C:";
  char empty[] = "";
  // One lacks the colon, one the backslash and one both. Such a path is no error: the call returns
  // 0 and the directory stays where the previous step put it.
  for (char* unchanged : {relative, bare, empty}) {
    SCOPED_TRACE(unchanged);
    EXPECT_EQ(change_to_path(unchanged), 0);
    EXPECT_EQ(dos_current_dir_slash(), "C:\\TMP\\");
  }
  char missing[] = "C:\\NO_SUCH_DIR_HERE\\";
  // A path of the right form whose directory does not exist is reported, in contrast to the
  // ignored ones above.
  EXPECT_EQ(change_to_path(missing), -1);
}

}  // namespace
