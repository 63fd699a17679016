// Tests of the command-line face: which operation each command word reaches and in what
// order the frame prepares it, the switches between command word and archive, the
// archive name, the extraction path and the change of directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/operation_hooks.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "platform/video.h"

namespace {

// What the frame asked of the other subsystems, one word each, joined by "|".
std::string calls;
std::string usage_output;

void record(const std::string& what) { calls += (calls.empty() ? "" : "|") + what; }

void install_recorders() {
  reset_operation_hooks();
  hooks.show_file_panel = [] { record("panel"); };
  hooks.select_matching = [](const char* p) { record(std::string("select ") + p); };
  hooks.set_view = [](int v) { record("view " + std::to_string(v)); };
  hooks.reset_last_index = [] { record("last0"); };
  hooks.jump_to_name = [](const char* n, bool quiet) {
    record(std::string("jump ") + n + (quiet ? " quietly" : ""));
    return true;
  };
  hooks.enter_entry = [] { record("enter"); };
  // Every archive exists except those named MISSING. Opened for changes: " rw".
  hooks.open_archive = [](const char* path, bool read_only) {
    record(std::string("open ") + path + (read_only ? "" : " rw"));
    return std::strstr(path, "MISSING") ? 0 : 1;
  };
  hooks.set_current_archive = [](const char* path) { record(std::string("current ") + path); };
  hooks.add_dialog = [] { record("add"); };
  hooks.move_dialog = [] { record("move"); };
  hooks.test_dialog = [] { record("test"); };
  hooks.extract_dialog = [] { record("extract"); };
  hooks.erase_dialog = [] { record("erase"); };
  hooks.list_archive = [](char c) {
    record(std::string("list ") + c);
    return 0;
  };
  hooks.lock_archive = [] { record("lock"); };
  hooks.shell_loop = [] {
    record("shell");
    return 0;
  };
  hooks.mouse_hide = [] { record("hide"); };
}

// Standard output of the frame (the usage text) is kept instead of printed.
presenter_ops capture_ops;
void install_capture() {
  capture_ops = *plain_presenter();
  capture_ops.standard_output = [](const char* bytes, size_t count) { usage_output.append(bytes, count); };
  presenter_install(&capture_ops);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class CommandLineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform_init(); }
  void SetUp() override {
    install_recorders();
    install_capture();
    reset_settings();
    reset_file_spec();
    reset_run_outcome();
    calls.clear();
    usage_output.clear();
    saved_dir_ = dos_current_dir_slash();
    cwd_ = saved_dir_;
  }
  void TearDown() override {
    std::string dir = saved_dir_;
    if (dir.size() > 3) dir.pop_back();
    dos_set_drive(dir[0] - 'A');
    dos_chdir(dir.c_str());
    presenter_install(nullptr);
    reset_operation_hooks();
    reset_settings();
    reset_file_spec();
    reset_run_outcome();
  }
  void run(std::vector<std::string> args) {
    args.insert(args.begin(), "taq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    run_command_line(static_cast<int>(args.size()), argv.data());
    stderr_ = testing::internal::GetCapturedStderr();
  }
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(classify_command(row.word), row.kind);
  }
}

struct dispatch_row {
  const char* name;
  std::vector<std::string> args;  // after the program path
  const char* calls;              // {cwd} stands for the current directory X:\DIR\ .
  int exit_status;
  bool usage_printed;
  int with_paths;
  int operation_done;
  int command_line_mode = 1;  // entering the shell leaves command-line mode
};

const dispatch_row dispatch_rows[] = {
    {"ah arc prints the usage text", {"ah", "arc"}, "hide", 0, true, 0, 0},
    {"? prints the usage text", {"?"}, "hide", 0, true, 0, 0},
    {"vd arc deletes",
     {"vd", "arc"},
     "panel|open {cwd}ARC.TAQ rw|last0|view 1|erase|hide",
     0, false, 0, 1},
    {"en arc enters the shell on ARC.TAQ",
     {"en", "arc"},
     "open {cwd}ARC.TAQ rw|panel|jump ARC.TAQ quietly|enter|view 1|shell|hide",
     0, false, 0, 1, 0},
    {"xn arc enters the shell too",
     {"xn", "arc"},
     "open {cwd}ARC.TAQ rw|panel|jump ARC.TAQ quietly|enter|view 1|shell|hide",
     0, false, 0, 1, 0},
    {"-en arc extracts: its second character is e",
     {"-en", "arc"},
     "open {cwd}ARC.TAQ|last0|panel|view 1|extract|hide",
     0, false, 0, 1},
    {"x arc extracts with paths",
     {"x", "arc"},
     "open {cwd}ARC.TAQ|last0|panel|view 1|extract|hide",
     0, false, 1, 1},
    {"e arc extracts without paths",
     {"e", "arc"},
     "open {cwd}ARC.TAQ|last0|panel|view 1|extract|hide",
     0, false, 0, 1},
    {"a back.zip adds to BACK.TAQ",
     {"a", "back.zip"},
     "current {cwd}BACK.TAQ|panel|select *.*|view 0|add|hide",
     0, false, 0, 1},
    {"u and f add too",
     {"uf", "back"},
     "current {cwd}BACK.TAQ|panel|select *.*|view 0|add|hide",
     0, false, 0, 1},
    {"m moves",
     {"m", "back", "NOTE.TXT"},
     "current {cwd}BACK.TAQ|panel|select NOTE.TXT|view 0|move|hide",
     0, false, 0, 1},
    {"a arc -r passes -r as the file argument",
     {"a", "arc", "-r"},
     "current {cwd}ARC.TAQ|panel|select -R|view 0|add|hide",
     0, false, 0, 1},
    {"a name with - inside is an archive, not a switch",
     {"t", "my-arc", "real"},
     "panel|open {cwd}MY-ARC.TAQ|last0|view 1|test|hide",
     0, false, 0, 1},
    {"m my-bk docs moves DOCS into MY-BK.TAQ",
     {"m", "my-bk", "docs"},
     "current {cwd}MY-BK.TAQ|panel|select DOCS|view 0|move|hide",
     0, false, 0, 1},
    {"t arc tests", {"t", "arc"}, "panel|open {cwd}ARC.TAQ|last0|view 1|test|hide", 0, false, 0, 1},
    {"k arc locks, switches not skipped",
     {"k", "-r"},
     "panel|open {cwd}-R.TAQ rw|last0|view 1|lock|hide",
     0, false, 0, 1},
    {"l arc lists with the first character", {"l", "arc"}, "open {cwd}ARC.TAQ|list l|hide", 0, false, 0, 0},
    {"v arc lists verbosely", {"V", "-y", "arc"}, "open {cwd}ARC.TAQ|list V|hide", 0, false, 0, 0},
    // Incomplete, unknown and failing command lines.
    {"x alone prints the usage text", {"x"}, "hide", 2, true, 0, 0},
    {"a alone prints the usage text", {"a"}, "hide", 2, true, 0, 0},
    {"t alone shows the panel, then the usage text", {"t"}, "panel|hide", 2, true, 0, 0},
    {"k alone shows the panel, then the usage text", {"k"}, "panel|hide", 2, true, 0, 0},
    {"an unknown command word prints the usage text", {"zz", "arc"}, "hide", 2, true, 0, 0},
    {"only switches and no archive", {"a", "-r"}, "hide", 2, false, 0, 0},
    {"l alone has no archive to open", {"l"}, "hide", 2, false, 0, 0},
    {"an archive that does not open",
     {"t", "missing"},
     "panel|open {cwd}MISSING.TAQ|hide",
     1, false, 0, 1},
    {"a list of an archive that does not open", {"l", "missing"}, "open {cwd}MISSING.TAQ|hide", 1, false, 0, 0},
    {"a password switch without room for its quotes", {"a", "-p", "arc"}, "hide", 2, false, 0, 0},
    {"a wildcard in the archive name", {"a", "-r", "*.txt"}, "hide", 2, false, 0, 0},
    // More arguments than the command takes: a shell expanded an unquoted wildcard.
    {"a with two file arguments", {"a", "-r", "arc", "f1", "f2"}, "hide", 2, false, 0, 0},
    {"t with two file arguments", {"t", "arc", "f1", "f2"}, "panel|hide", 2, false, 0, 0},
    {"x with a second path", {"x", "arc", "*.*", "out", "more"}, "hide", 2, false, 0, 0},
    {"l with a file argument", {"l", "arc", "a.txt"}, "hide", 2, false, 0, 0},
    {"k with switches before the archive", {"k", "-r", "arc"}, "panel|hide", 2, false, 0, 0},
};

TEST_F(CommandLineTest, EachCommandWordReachesItsOperation) {
  for (const dispatch_row& row : dispatch_rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    run(row.args);
    EXPECT_EQ(calls, replace_all(row.calls, "{cwd}", cwd_));
    EXPECT_EQ(outcome_exit_status(), row.exit_status) << stderr_;
    EXPECT_EQ(usage_output.find("Usage:") != std::string::npos, row.usage_printed);
    EXPECT_EQ(settings.with_paths, row.with_paths);
    EXPECT_EQ(operation_done, row.operation_done);
    EXPECT_EQ(settings.command_line_mode, row.command_line_mode);
    // Every failure but a printed usage text says why on standard error.
    if (row.exit_status != 0 && !row.usage_printed) {
      EXPECT_NE(stderr_.find("taq: "), std::string::npos);
    }
  }
}

TEST_F(CommandLineTest, SwitchesBetweenCommandWordAndArchiveAreApplied) {
  run({"a", "-m7", "-y", "-o-", "back", "*.TXT"});
  EXPECT_EQ(settings.level, 7);
  EXPECT_EQ(settings.assume_yes, 1);
  EXPECT_EQ(settings.overwrite_mode, 1);
  EXPECT_EQ(std::string(settings.target_archive), cwd_ + "BACK.TAQ");
  EXPECT_STREQ(file_spec.selection_pattern, "*.TXT");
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
  EXPECT_EQ(dos_current_dir_slash(), "C:\\");
  EXPECT_EQ(calls, "current " + cwd_ + "BACK.TAQ|panel|select DATA|view 0|add|hide");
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
    reset_settings();
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "taq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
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
    char buffer[80] = "junk";
    EXPECT_EQ(make_archive_name(buffer, row.argument), 0);
    EXPECT_EQ(std::string(buffer), row.name);
  }
  char buffer[80] = "junk";
  EXPECT_EQ(make_archive_name(buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(CommandLineTest, ArchiveNamesThatCannotNameAnArchiveAreRefused) {
  const std::string too_long = "C:\\" + std::string(70, 'D') + "\\ARCHIVE";
  const char* rows[] = {"sub\\", "c:\\", "*.zip", "ba?k", too_long.c_str()};
  for (const char* argument : rows) {
    SCOPED_TRACE(argument);
    char buffer[80] = "junk";
    std::string reason;
    EXPECT_EQ(make_archive_name(buffer, argument, &reason), -1);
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
  EXPECT_EQ(set_extract_path(std::string(80, 'X').c_str()), -1);
  EXPECT_EQ(std::string(settings.extract_path), cwd_);
  // Relative, it would only grow longer than 79 characters below the directory.
  EXPECT_EQ(set_extract_path(std::string(79 - cwd_.size() + 1, 'X').c_str()), -1);
}

TEST_F(CommandLineTest, ChangeToPathNeedsAColonAndABackslash) {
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
  for (char* unchanged : {relative, bare, empty}) {
    SCOPED_TRACE(unchanged);
    EXPECT_EQ(change_to_path(unchanged), 0);
    EXPECT_EQ(dos_current_dir_slash(), "C:\\TMP\\");
  }
  char missing[] = "C:\\NO_SUCH_DIR_HERE\\";
  EXPECT_EQ(change_to_path(missing), -1);
}

}  // namespace
