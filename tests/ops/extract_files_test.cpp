// Testing and extracting in process: the choice of entries, the overwrite question and
// its answers, targets that cannot be made, dates restored, the comment entry, and the
// refusal of stored names and links that would lead outside the target directory.
#include "ops/extract_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/extract_test_support.h"
#include "platform/clock.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen/screen_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace extract_test;
namespace fs = std::filesystem;

constexpr int key_tab_code = 9, key_enter_code = 13, key_esc_code = 27;

// Keys that arrive only when the program waits for one, so the abort polls between
// entries find nothing and every key answers the box on the screen. The screen is
// kept at every wait.
struct key_script {
  std::vector<int> keys;
  size_t next = 0;
  std::vector<std::string> screens;  // the screen at each wait
  std::vector<int> answered;         // the key that wait received (-1: none left)
};
key_script script;

bool script_read(int timeout_ms) {
  if (timeout_ms == 0 || queued_events() > 0) return true;
  script.screens.push_back(screen_text());
  script.answered.push_back(script.next < script.keys.size() ? script.keys[script.next] : -1);
  if (script.next >= script.keys.size()) return false;
  input_event e;
  e.kind = input_key;
  e.ascii = static_cast<uint8_t>(script.keys[script.next++]);
  input_push(e);
  return true;
}
const input_source_ops script_source = {script_read};

std::vector<std::string> lines;
const presenter_ops recording = {
    .console_line = [](const std::string& t) { lines.push_back(t); },
    .console_progress = nullptr,
    .standard_output = nullptr,
    .first_direct_draw = nullptr,
    .present = nullptr,
    .finish = nullptr,
};

class extract_files_test : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_FALSE(tmp.path().empty());
    host = tmp.path();
    unsetenv("TAQ_DRIVES");
    platform_init();
    ASSERT_EQ(dos_chdir(dos_path_of_host(host).c_str()), 0);
    reset_settings();
    reset_file_spec();
    reset_run_outcome();
    catalogue_reset();
    panel_reset();
    progress_reset();
    settings.command_line_mode = 1;
    panel.view = archive_view;
    script = key_script{};
    input_set_source(&script_source);
    lines.clear();
    presenter_install(&recording);
  }
  void TearDown() override {
    catalogue_reset();
    log_close();
    presenter_install(nullptr);
    ScreenTest::TearDown();
    platform_init();
  }

  std::string path(const std::string& name) const { return host + "/" + name; }
  // DOS path of an existing host file or directory (never empty: an empty target
  // would mean the current directory's root).
  std::string dos(const std::string& name) const {
    const std::string d = dos_path_of_host(path(name));
    EXPECT_FALSE(d.empty()) << name;
    return d;
  }
  // A target directory made on the host, as "X:\..." .
  std::string out_dir(const std::string& name) const {
    fs::create_directories(path(name));
    return dos(name) + "\\";
  }
  void write_host(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read_host(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  void write_archive(const built_archive& a, const char* name = "t.taq") const { write_file(path(name), a.image); }

  // Runs t (target empty) or x/e into `target` (a DOS path) with the file file_arg given.
  void run(bool testing, const char* file_arg, const std::string& target = "", bool with_paths = false,
           const char* archive = "t.taq") {
    ASSERT_EQ(parse_file_spec(file_arg, spec_extract), 0);
    std::snprintf(settings.extract_path, sizeof settings.extract_path, "%s", target.c_str());
    settings.with_paths = with_paths ? 1 : 0;
    ASSERT_EQ(open_archive(dos(archive).c_str()), 1);
    if (testing)
      test_dialog();
    else
      extract_dialog();
    con_puts("\r\n");  // hands the summary row to the presenter
  }
  bool printed(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Boxes showing `text` that were closed by a key (Enter or Esc ends a box).
  int boxes_showing(const std::string& text) const {
    int n = 0;
    for (size_t i = 0; i < script.screens.size(); ++i) {
      const int key = script.answered[i];
      n += script.screens[i].find(text) != std::string::npos && (key == key_enter_code || key == key_esc_code);
    }
    return n;
  }
  // A whole line, leading blanks aside: a line that starts where the last one ended
  // wraps, leaving its first blank behind.
  bool printed_line(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.substr(l.find_first_not_of(' ') == std::string::npos ? l.size() : l.find_first_not_of(' ')) ==
          text.substr(text.find_first_not_of(' ')))
        return true;
    return false;
  }

  test_support::temp_dir tmp{"tq"};  // removed after TearDown, also when a test failed
  std::string host;
};

std::vector<file_spec_row> tree() {
  return {
      {"A.TXT", sample_text(300, 1)},
      {"DOCS\\B.TXT", sample_text(5000, 2)},
      {"DOCS\\SUB\\C.TXT", sample_text(40000, 3)},
      {"DOCS\\D.DOC", sample_text(10, 4)},
  };
}

TEST_F(extract_files_test, file_spec_chooses_entries_by_directory_and_masks) {
  struct row {
    const char* file_arg;
    std::vector<std::string> chosen;
  } rows[] = {
      {"*.*", {"A.TXT", "DOCS\\B.TXT", "DOCS\\SUB\\C.TXT", "DOCS\\D.DOC"}},
      {"DOCS\\*.TXT", {"DOCS\\B.TXT"}},  // the directory must be exactly DOCS\ .
      {"DOCS\\*.*", {"DOCS\\B.TXT", "DOCS\\SUB\\C.TXT", "DOCS\\D.DOC"}},  // begins with DOCS\ .
      {"*.TXT", {"A.TXT"}},
      {"DOCS\\SUB\\C.TXT", {"DOCS\\SUB\\C.TXT"}},
  };
  write_archive(build_archive(tree()));
  for (const row& r : rows) {
    SCOPED_TRACE(r.file_arg);
    lines.clear();
    reset_run_outcome();
    run(true, r.file_arg);
    for (const file_spec_row& f : tree()) {
      const bool chosen = std::find(r.chosen.begin(), r.chosen.end(), f.name) != r.chosen.end();
      SCOPED_TRACE(f.name);
      EXPECT_EQ(printed(" Testing  " + f.name + " "), chosen);
      EXPECT_EQ(printed_line(" Skipping  " + f.name), !chosen);
    }
    EXPECT_TRUE(printed("Done, " + std::to_string(r.chosen.size()) + " file(s) processed, 0 error(s),"));
    EXPECT_EQ(outcome.failed, 0);
  }
}

TEST_F(extract_files_test, test_reports_each_entry_and_writes_nothing) {
  write_archive(build_archive(tree()));
  run(true, "*.*");
  EXPECT_EQ(lines.front(), " Testing  archive " + dos("t.taq"));
  int ok = 0;
  for (const std::string& l : lines) ok += l.size() == 73 && l.substr(70) == "Ok!";
  EXPECT_EQ(ok, 4);
  EXPECT_FALSE(fs::exists(path("A.TXT")));
  EXPECT_FALSE(fs::exists(path("DOCS")));
}

TEST_F(extract_files_test, extract_with_and_without_paths_restores_bytes_date_and_time) {
  const std::vector<file_spec_row> files = {
      {"A.TXT", sample_text(300, 1), dos_date(1998, 2, 3), dos_time(4, 5, 6)},
      {"DOCS\\B.TXT", sample_text(70000, 2), dos_date(2003, 12, 31), dos_time(23, 59, 58)},
  };
  write_archive(build_archive(files));
  struct row {
    const char* name;
    bool with_paths;
    const char* a_at;
    const char* b_at;
  } rows[] = {
      {"x", true, "OUTX/A.TXT", "OUTX/DOCS/B.TXT"},
      {"e", false, "OUTE/A.TXT", "OUTE/B.TXT"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = r.with_paths ? "OUTX" : "OUTE";
    // An absolute target (with drive letter) that does not exist yet is created.
    run(false, "*.*", dos_path_of_host(host) + "\\" + out + "\\", r.with_paths);
    EXPECT_EQ(read_host(r.a_at), files[0].data);
    EXPECT_EQ(read_host(r.b_at), files[1].data);
    for (const auto& [at, f] : {std::pair{r.a_at, files[0]}, std::pair{r.b_at, files[1]}}) {
      struct stat st {};
      ASSERT_EQ(stat(path(at).c_str(), &st), 0);
      EXPECT_EQ(static_cast<int64_t>(st.st_mtime), dos_unpack_time(f.date, f.time)) << at;
    }
    EXPECT_EQ(outcome.failed, 0);
  }
}

TEST_F(extract_files_test, overwrite_modes_and_the_answers_of_the_exist_question) {
  struct row {
    const char* name;
    uint8_t mode;
    uint8_t assume_yes;
    std::vector<int> keys;
    const char* a_after;  // A.TXT and B.TXT both exist before the run
    const char* b_after;
    int questions;
  } rows[] = {
      {"o+ overwrites without asking", 0, 0, {}, "new A", "new B", 0},
      {"o- keeps every file", 1, 0, {}, "old A", "old B", 0},
      {"y overwrites even with o-", 1, 1, {}, "new A", "new B", 0},
      {"Yes", 3, 0, {key_enter_code, key_enter_code}, "new A", "new B", 2},
      {"No", 3, 0, {key_tab_code, key_enter_code, key_tab_code, key_enter_code}, "old A", "old B", 2},
      {"All stops the questions", 3, 0, {key_tab_code, key_tab_code, key_enter_code}, "new A", "new B", 1},
      {"Cancel stops the run", 3, 0, {key_tab_code, key_tab_code, key_tab_code, key_enter_code}, "old A", "old B", 1},
      {"Esc keeps the file, as No", 3, 0, {key_esc_code, key_esc_code}, "old A", "old B", 2},
  };
  write_archive(build_archive({{"A.TXT", "new A"}, {"B.TXT", "new B"}}));
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    write_host("OUT/A.TXT", "old A");
    write_host("OUT/B.TXT", "old B");
    script = key_script{};
    script.keys = r.keys;
    settings.overwrite_mode = r.mode;
    settings.assume_yes = r.assume_yes;
    reset_run_outcome();
    run(false, "*.*", out_dir("OUT"));
    EXPECT_EQ(read_host("OUT/A.TXT"), r.a_after);
    EXPECT_EQ(read_host("OUT/B.TXT"), r.b_after);
    EXPECT_EQ(boxes_showing("Already Exists, OVERWRITE ?"), r.questions);
    EXPECT_EQ(script.next, r.keys.size());  // every key answered a question
    EXPECT_EQ(outcome.failed, std::string(r.name) == "Cancel stops the run" ? 1 : 0);
  }
  // The last row asked: the box names the file, upper-cased and cut to 30 characters.
  ASSERT_FALSE(script.screens.empty());
  EXPECT_NE(script.screens.front().find(" Exist "), std::string::npos);
  EXPECT_NE(script.screens.front().find("\\OUT\\A.TXT   Already Exists, OVERWRITE ?"), std::string::npos)
      << script.screens.front();
}

TEST_F(extract_files_test, the_exist_question_names_the_host_file_behind_an_alias) {
  write_archive(build_archive({{"LONGNA~1.TXT", "new"}, {"A.TXT", "new A"}}));
  write_host("OUT/longname_beta.txt", "old");
  write_host("OUT/a.txt", "old A");  // the same name in other case: no alias, nothing added
  script.keys = {key_tab_code, key_enter_code, key_tab_code, key_enter_code};  // "No" twice
  run(false, "*.*", out_dir("OUT"));
  ASSERT_EQ(script.screens.size(), 4u);  // a wait for each key: two per question
  EXPECT_NE(script.screens[0].find("LONGNA~1.TXT (longname_beta.txt)"), std::string::npos) << script.screens[0];
  EXPECT_NE(script.screens[0].find("\\OUT\\LONGNA~1.TXT"), std::string::npos) << script.screens[0];
  EXPECT_EQ(script.screens[2].find("(a.txt)"), std::string::npos) << script.screens[2];
  EXPECT_NE(script.screens[2].find("\\OUT\\A.TXT   Already Exists, OVERWRITE ?"), std::string::npos);
  EXPECT_EQ(read_host("OUT/longname_beta.txt"), "old");
  EXPECT_EQ(read_host("OUT/a.txt"), "old A");
}

TEST_F(extract_files_test, missing_directory_of_a_target_without_drive_letter) {
  write_archive(build_archive({{"DOCS\\A.TXT", "a"}, {"DOCS\\B.TXT", "b"}}));
  write_host("REL/KEEP", "");
  struct row {
    const char* name;
    std::vector<int> keys;  // error box Ok, then the " Path " question
    uint16_t errors;
  } rows[] = {
      {"continue", {key_enter_code, key_enter_code, key_enter_code, key_enter_code}, 2},
      {"cancel", {key_enter_code, key_tab_code, key_enter_code}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    script = key_script{};
    script.keys = r.keys;
    lines.clear();
    reset_run_outcome();
    run(false, "*.*", "REL\\", true);  // REL exists, REL\DOCS does not and is not made
    EXPECT_FALSE(fs::exists(path("REL/DOCS")));
    EXPECT_EQ(boxes_showing(" Can not create the file "), r.errors);
    EXPECT_EQ(boxes_showing(" Is Not Valid, CONTINUE ? "), r.errors);
    EXPECT_EQ(progress.error_count, r.errors);
    EXPECT_TRUE(printed(", " + std::to_string(r.errors) + " error(s),"));
    EXPECT_EQ(outcome.failed, 1);
  }
}

TEST_F(extract_files_test, stored_names_that_leave_the_target_are_refused) {
  struct row {
    const char* name;
    bool safe;
  } rows[] = {
      {"A.TXT", true},
      {"DOCS\\SUB\\A.TXT", true},
      {"..\\EVIL.TXT", false},
      {"A\\..\\..\\B.TXT", false},
      {"A\\.\\B.TXT", false},
      {"\\ABS.TXT", false},
      {"C:\\X.TXT", false},
      {"C:X.TXT", false},
      {"A\\\\B.TXT", false},
      {"DOCS\\", false},
      {"BEL\x07.TXT", false},
      {"A/B.TXT", false},
      {"..", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(stored_name_safe(r.name, std::strlen(r.name)), r.safe);
  }
  EXPECT_FALSE(stored_name_safe("A\0B.TXT", 7));  // a NUL inside the stored name
}

TEST_F(extract_files_test, unsafe_entries_are_refused_logged_and_counted_and_the_run_goes_on) {
  built_archive a = build_archive({
      {"..\\EVIL.TXT", "evil 1"},
      {"A\\..\\..\\B.TXT", "evil 2"},
      {"\\ABS.TXT", "evil 3"},
      {"C:\\X.TXT", "evil 4"},
      {"C:X.TXT", "evil 5"},
      {"CTL\x01.TXT", "evil 6"},
      {"NULXA.TXT", "evil 7"},
      {"GOOD.TXT", "good"},
  });
  patch_name_byte(a, 6, 3, 0);  // "NUL\0A.TXT"
  write_archive(a);
  for (bool with_paths : {true, false}) {
    SCOPED_TRACE(with_paths ? "x" : "e");
    fs::create_directories(path("OUT/IN"));
    ASSERT_EQ(dos_chdir(dos("OUT").c_str()), 0);
    ASSERT_EQ(log_open(), 0);
    script = key_script{};
    script.keys.assign(7, key_enter_code);  // "Ok" on each refusal
    reset_run_outcome();
    run(false, "*.*", dos("OUT/IN") + "\\", with_paths);
    log_close();
    ASSERT_EQ(dos_chdir(dos_path_of_host(host).c_str()), 0);
    // Only the good file was written, and nothing anywhere else.
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(host)) found.push_back(fs::relative(e.path(), host).string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"OUT", "OUT/IN", "OUT/IN/GOOD.TXT", "OUT/ZEV_.LOG", "t.taq"}));
    EXPECT_EQ(read_host("OUT/IN/GOOD.TXT"), "good");
    EXPECT_EQ(progress.error_count, 7);
    EXPECT_EQ(boxes_showing(" Unsafe name refused "), 7);
    EXPECT_EQ(outcome.failed, 1);
    const std::string log = read_host("OUT/ZEV_.LOG");
    size_t refusals = 0;
    for (size_t at = log.find("Unsafe name refused"); at != std::string::npos; at = log.find("Unsafe name refused", at + 1))
      ++refusals;
    EXPECT_EQ(refusals, 7u);
    EXPECT_EQ(log.find('\x01'), std::string::npos);  // control characters never reach the log
    fs::remove_all(path("OUT"));
  }
}

TEST_F(extract_files_test, links_already_in_the_target_are_not_followed) {
  write_archive(build_archive({{"DOCS\\A.TXT", "inside"}, {"B.TXT", "inside b"}}));
  fs::create_directories(path("OUTSIDE"));
  write_host("OUTSIDE/B.TXT", "outside b");
  fs::create_directories(path("OUT"));
  fs::create_directory_symlink(path("OUTSIDE"), path("OUT/DOCS"));
  fs::create_symlink(path("OUTSIDE/B.TXT"), path("OUT/B.TXT"));
  settings.overwrite_mode = 0;  // o+: the existing names are not even asked about
  script.keys = {key_enter_code, key_enter_code, key_enter_code, key_enter_code};  // error boxes, "Yes" go on
  run(false, "*.*", out_dir("OUT"), true);
  EXPECT_FALSE(fs::exists(path("OUTSIDE/A.TXT")));
  EXPECT_EQ(read_host("OUTSIDE/B.TXT"), "outside b");
  EXPECT_TRUE(fs::is_symlink(path("OUT/DOCS")));
  EXPECT_TRUE(fs::is_symlink(path("OUT/B.TXT")));
  EXPECT_EQ(boxes_showing(" Can not create the file "), 2);
  EXPECT_EQ(outcome.failed, 1);
}

TEST_F(extract_files_test, the_comment_is_shown_never_extracted_and_not_counted) {
  write_archive(build_archive({{"", "This is the comment.\r\n"}, {"A.TXT", "a"}}, archive_options{.level = 3, .commented = true, .password = ""}));
  run(false, "*.*", out_dir("OUT"), true);
  EXPECT_TRUE(printed("Reading commentary from archive ..."));
  EXPECT_TRUE(printed("This is the comment."));
  EXPECT_FALSE(fs::exists(path("OUT/COMMENT")));
  EXPECT_EQ(read_host("OUT/A.TXT"), "a");
  EXPECT_TRUE(printed("Done, 1 file(s) processed, 0 error(s),"));
}

TEST_F(extract_files_test, passwords_right_and_wrong) {
  write_archive(build_archive({{"A.TXT", "secret text"}}, archive_options{.level = 3, .commented = false, .password = "right"}));
  struct row {
    const char* password;  // nullptr: none given
    const char* before;    // of OUT/A.TXT; nullptr: there is none
    const char* after;     // nullptr: still none
    const char* verdict;
  } rows[] = {
      {"right", "old text", "secret text", "Ok!"},
      // Nothing is decoded: the file there stays as it was, and none is made.
      {"wrong", "old text", "old text", "BAD!"},
      {nullptr, "old text", "old text", "BAD!"},
      {"wrong", nullptr, nullptr, "BAD!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.password ? r.password : "none") + (r.before ? " over a file" : " to a new name"));
    settings.password_set = r.password ? 1 : 0;
    std::snprintf(settings.password, sizeof settings.password, "%s", r.password ? r.password : "");
    settings.overwrite_mode = 0;
    lines.clear();
    reset_run_outcome();
    fs::remove_all(path("OUT"));
    if (r.before) write_host("OUT/A.TXT", r.before);
    run(false, "*.*", out_dir("OUT"));
    EXPECT_EQ(fs::exists(path("OUT/A.TXT")), r.after != nullptr);
    if (r.after) {
      EXPECT_EQ(read_host("OUT/A.TXT"), r.after);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path("OUT")), fs::directory_iterator()), r.after ? 1 : 0);
    EXPECT_TRUE(printed(r.verdict));
    EXPECT_EQ(outcome.failed, std::string(r.verdict) == "BAD!" ? 1 : 0);
    for (const std::string& l : lines) {
      if (r.password) {
        EXPECT_EQ(l.find(r.password), std::string::npos);  // never shown
      }
    }
  }
}

TEST_F(extract_files_test, an_empty_archive_processes_nothing_and_succeeds) {
  write_archive(build_archive({}));
  run(true, "*.*");
  EXPECT_TRUE(printed("Done, 0 file(s) processed, 0 error(s),"));
  EXPECT_EQ(outcome.failed, 0);
}

TEST_F(extract_files_test, shell_takes_the_cursor_entry_or_the_selection) {
  write_archive(build_archive(tree()));
  struct row {
    const char* name;
    int32_t cursor;
    bool select_a;  // A.TXT carries the selection mark
    std::vector<std::string> tested;
  } rows[] = {
      {"cursor on a directory", 1, false, {"DOCS\\B.TXT", "DOCS\\SUB\\C.TXT", "DOCS\\D.DOC"}},
      {"selection wins over the cursor", 1, true, {"A.TXT"}},
      {"nothing to do on <RETURN>", 0, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    settings.command_line_mode = 0;
    panel_clear();
    panel_entry parent, docs, a;
    set_entry_name(parent, "<RETURN>");
    set_entry_kind(parent, kind_directory);
    set_entry_name(docs, "DOCS");
    set_entry_kind(docs, kind_directory);
    set_entry_name(a, "A.TXT");
    set_entry_selected(a, r.select_a);
    panel_append(parent);
    panel_append(docs);
    panel_append(a);
    panel.view = archive_view;
    panel.cursor_index = r.cursor;
    panel.selected_count = r.select_a ? 1 : 0;
    lines.clear();
    script = key_script{};
    script.keys = {key_enter_code};  // "Ok" on the error box, or the final wait
    run(true, "*.*");
    for (const file_spec_row& f : tree()) {
      SCOPED_TRACE(f.name);
      const bool tested = std::find(r.tested.begin(), r.tested.end(), f.name) != r.tested.end();
      EXPECT_EQ(printed(" Testing  " + f.name + " "), tested);
    }
    if (r.tested.empty()) {
      EXPECT_FALSE(printed("archive"));  // the run did not start
      EXPECT_EQ(boxes_showing("There is nothing to do"), 1);
    } else {
      EXPECT_TRUE(printed_line("    " + std::to_string(r.tested.size()) + " files enlisted"));
      EXPECT_FALSE(entry_selected(panel.entries[2]));  // marks are cleared at the end
    }
  }
}

TEST_F(extract_files_test, a_failed_write_ends_the_program_with_status_1) {
  // The dying child is a fork of this process: it works in this test's directory, and
  // the checks below see what it left there.
  GTEST_FLAG_SET(death_test_style, "fast");
  write_archive(build_archive({{"BIG.TXT", sample_text(70000, 5)}}));
  const std::string out = out_dir("OUT");
  EXPECT_EXIT(
      {
        fault_limit_writes(1000, false, ENOSPC);
        run(false, "*.*", out);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(outcome.failed, 0);  // only the child ended
}

TEST_F(extract_files_test, shell_dialog_takes_the_target_and_the_path_check_box) {
  write_archive(build_archive({{"DOCS\\B.TXT", "b"}}));
  struct row {
    const char* name;
    std::vector<int> keys;
    const char* written;  // below the current directory, which the dialog proposes
    const char* line;     // the end of the entry's console line: the run's target, as chosen
  } rows[] = {
      {"Enter takes the proposal, without paths", {key_enter_code}, "B.TXT", "\\B.TXT"},
      {"the check box adds the paths", {key_tab_code, ' ', key_enter_code, key_enter_code}, "DOCS/B.TXT", "\\DOCS\\B.TXT"},
      {"Esc ends the operation", {key_esc_code}, nullptr, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    settings.command_line_mode = 0;
    // The settings say otherwise: the dialog's choice is the run's alone.
    std::snprintf(settings.extract_path, sizeof settings.extract_path, "%s", "C:\\ELSEWHERE\\");
    settings.with_paths = 0;
    lines.clear();
    panel_clear();
    panel_entry parent, docs;
    set_entry_name(parent, "<RETURN>");
    set_entry_kind(parent, kind_directory);
    set_entry_name(docs, "DOCS");
    set_entry_kind(docs, kind_directory);
    panel_append(parent);
    panel_append(docs);
    panel.cursor_index = 1;
    script = key_script{};
    script.keys = r.keys;
    input_test_mode();  // a fresh source: the last row's may have run dry
    input_set_source(&script_source);
    ASSERT_EQ(open_archive(dos("t.taq").c_str()), 1);
    extract_dialog();
    EXPECT_GE(boxes_showing(" Extract Files To "), 1);
    if (r.written) {
      EXPECT_EQ(read_host(r.written), "b");
      con_puts("\r\n");  // hands the entry's row to the presenter
      const std::string expected_line = dos("") + r.line;
      EXPECT_TRUE(printed(expected_line)) << expected_line;
      EXPECT_FALSE(printed("ELSEWHERE"));
    } else {
      EXPECT_FALSE(fs::exists(path("B.TXT")));
    }
    std::error_code ignored;
    fs::remove(path("B.TXT"), ignored);
    fs::remove_all(path("DOCS"), ignored);
  }
}

TEST_F(extract_files_test, an_entry_named_like_the_archive_never_overwrites_it) {
  const built_archive a = build_archive({{"SUB\\T.TAQ", "not an archive"}, {"A.TXT", "a"}});
  write_archive(a);
  settings.overwrite_mode = 0;  // o+: nothing would stop the overwrite
  script.keys = {key_enter_code};
  run(false, "*.*", dos_path_of_host(host) + "\\");  // e into the archive's own directory
  EXPECT_EQ(read_host("A.TXT"), "a");
  EXPECT_EQ(read_host("t.taq"), std::string(a.image.begin(), a.image.end()));
  EXPECT_EQ(boxes_showing(" Can not overwrite the archive "), 1);
  EXPECT_EQ(progress.error_count, 1);
  EXPECT_EQ(outcome.failed, 1);
}

}  // namespace
