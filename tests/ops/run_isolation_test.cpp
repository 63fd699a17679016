// Two operations in one process, as one shell session runs them: whatever the first one
// answered or changed for itself (an All answer, its target directory, a comment left
// out, a volume set) must not reach the second, and the settings record stays as the
// switches left it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "archive/test_archive_writer.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/engine_link.h"
#include "ops/extract_files.h"
#include "ops/ops_state_reset.h"
#include "ops/update_archive.h"
#include "ops/volumes.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "support/random_bytes.h"

namespace {

constexpr int key_tab = 9, key_enter = 13;

// Answers each box when the program waits for a key: the overwrite question with the
// next scripted keys, "Create Next Volume ?" with Yes (counted), anything else with
// Enter. Polls that do not wait find nothing, so no answer is taken by them.
struct box_answers {
  std::vector<int> overwrite_keys;
  size_t next = 0;
  int overwrite_questions = 0;
  int volume_questions = 0;
  int idle = 0;
};
box_answers answers;

void push_key(int key) {
  input_event e;
  e.kind = input_key;
  e.ascii = static_cast<uint8_t>(key);
  input_push(e);
}

bool answer_waits(int timeout_ms) {
  if (timeout_ms == 0 || queued_events() > 0) return true;
  const std::string screen = screen_text();
  if (screen.find("Already Exists, OVERWRITE ?") != std::string::npos) {
    if (answers.next == 0 || answers.overwrite_keys[answers.next - 1] == key_enter) ++answers.overwrite_questions;
    if (answers.next >= answers.overwrite_keys.size()) return false;
    push_key(answers.overwrite_keys[answers.next++]);
    return true;
  }
  if (screen.find("Create Next Volume ?") != std::string::npos) ++answers.volume_questions;
  push_key(key_enter);
  return ++answers.idle < 1000;
}
const input_source_ops answer_source = {answer_waits};

using test_support::random_bytes;

class RunIsolationTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;     // the files, and the current directory
  test_archive::temp_dir floppy;  // drive A:
  std::string old_cwd;
  FILE* console = nullptr;

  void SetUp() override {
    setenv("TAQ_DRIVES", ("A=" + floppy.host()).c_str(), 1);
    platform_init();
    reset_operation_state();
    answers = box_answers{};
    input_set_source(&answer_source);
    console = std::tmpfile();
    plain_presenter_set_stream(console);
    old_cwd = dos_current_dir_slash();
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dir.dos().c_str());
  }
  void TearDown() override {
    dos_chdir(old_cwd.c_str());
    input_set_source(nullptr);
    catalogue_reset();
    log_close();
    presenter_finish(false);
    plain_presenter_set_stream(nullptr);
    if (console) std::fclose(console);
    unsetenv("TAQ_DRIVES");
    platform_init();
    reset_operation_state();
  }

  void write_file(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(dir.host() + "/" + name).parent_path());
    std::ofstream(dir.host() + "/" + name, std::ios::binary) << text;
  }
  std::string read_file(const std::string& host_path) const {
    std::ifstream in(host_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The panel of the file view with `names` selected, as the shell hands it to an add.
  static void select_files(const std::vector<std::string>& names) {
    panel_clear();
    panel.view = file_view;
    panel_entry parent;
    set_entry_name(parent, "..");
    set_entry_kind(parent, kind_directory);
    panel_append(parent);
    panel.selected_count = 0;
    for (const std::string& name : names) {
      panel_entry e;
      set_entry_name(e, name.c_str());
      set_entry_kind(e, kind_file);
      set_entry_selected(e, true);
      ++panel.selected_count;
      panel_append(e);
    }
  }
  // An add as the shell's dialog runs it, with the settings as they are.
  int shell_add(const std::string& archive, const std::vector<std::string>& names) {
    settings.command_line_mode = 0;
    select_files(names);
    return run_add(archive.c_str(), panel.last_index);
  }
  // The command x ARCHIVE *.* TARGET.
  void command_line_extract(const std::string& archive, const std::string& target) {
    settings.command_line_mode = 1;
    ASSERT_EQ(parse_file_spec("*.*", spec_extract), 0);
    std::snprintf(settings.extract_path, sizeof settings.extract_path, "%s", target.c_str());
    settings.with_paths = 1;
    ASSERT_EQ(open_archive(archive.c_str()), 1);
    extract_dialog();
    close_archive();
    settings.command_line_mode = 0;
  }
  // Whether the archive's header says it has a comment, and its first entry is it.
  bool commented(const std::string& host_path) const {
    const std::string b = read_file(host_path);
    if (b.size() < 12 + 20 + 7) return false;
    return b[6] == 1 && b.substr(32, 7) == "COMMENT";
  }
  // The settings fields an operation used to change for itself.
  struct settings_view {
    uint8_t assume_yes, comment_set, move_files, with_paths, volume_index;
    std::string extract_path;
    bool operator==(const settings_view&) const = default;
  };
  static settings_view seen() {
    return {settings.assume_yes, settings.comment_set, settings.move_files, settings.with_paths,
            settings.volume_index, settings.extract_path};
  }
};

TEST_F(RunIsolationTest, ExtractDoesNotSpareTheNextAddItsQuestions) {
  // The first run overwrites with -y, or answers the overwrite question with All; the
  // floppy add after it must still ask before each new volume.
  struct row {
    const char* label;
    uint8_t assume_yes;     // the y switch of the extract
    std::vector<int> keys;  // its overwrite answers
    int overwrite_questions;
  } rows[] = {
      {"extract with -y", 1, {}, 0},
      {"extract answered All", 0, {key_tab, key_tab, key_enter}, 1},
  };
  write_file("A.TXT", "new A");
  write_file("B.TXT", "new B");
  write_file("BIG.BIN", random_bytes(130000, 7));
  ASSERT_EQ(shell_add(dir.dos() + "\\T.TAQ", {"A.TXT", "B.TXT"}), 1);
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    write_file("OUT/A.TXT", "old A");
    write_file("OUT/B.TXT", "old B");
    std::filesystem::remove_all(floppy.host());
    std::filesystem::create_directory(floppy.host());
    answers = box_answers{};
    answers.overwrite_keys = r.keys;
    settings.overwrite_mode = 3;
    settings.assume_yes = r.assume_yes;
    settings.volume_index = 0;
    const std::string target = dir.dos() + "\\OUT";
    command_line_extract(dir.dos() + "\\T.TAQ", target);
    EXPECT_EQ(read_file(dir.host() + "/OUT/A.TXT"), "new A");
    EXPECT_EQ(read_file(dir.host() + "/OUT/B.TXT"), "new B");
    EXPECT_EQ(answers.overwrite_questions, r.overwrite_questions);
    EXPECT_EQ(std::string(settings.extract_path), target) << "the target stays as it was given";
    EXPECT_EQ(settings.assume_yes, r.assume_yes);
    EXPECT_EQ(progress_hooks.close_output, nullptr) << "the run's write-failure step ended with it";

    settings.volume_index = 2;
    ASSERT_EQ(shell_add("A:\\X.TAQ", {"BIG.BIN"}), 1);
    EXPECT_EQ(answers.volume_questions, 2) << "X.X00 and X.X01 are each asked for";
    EXPECT_TRUE(std::filesystem::exists(floppy.host() + "/X.X01"));
    EXPECT_EQ(settings.assume_yes, r.assume_yes);
  }
}

TEST_F(RunIsolationTest, UpdateLeavesTheCommentForTheNextNewArchive) {
  write_file("NOTE.TXT", "A comment\r\n");
  write_file("A.TXT", "a");
  write_file("B.TXT", "b");
  settings.comment_set = 1;
  std::snprintf(settings.comment_path, sizeof settings.comment_path, "%s\\NOTE.TXT", dir.dos().c_str());
  const settings_view before = seen();
  ASSERT_EQ(shell_add(dir.dos() + "\\OLD.TAQ", {"A.TXT"}), 1);
  ASSERT_TRUE(commented(dir.host() + "/OLD.TAQ"));
  ASSERT_EQ(shell_add(dir.dos() + "\\OLD.TAQ", {"A.TXT", "B.TXT"}), 1);  // an update
  EXPECT_TRUE(update.phase == update_finished);
  EXPECT_TRUE(seen() == before);
  ASSERT_EQ(shell_add(dir.dos() + "\\NEW.TAQ", {"B.TXT"}), 1);
  EXPECT_TRUE(commented(dir.host() + "/NEW.TAQ"));
  EXPECT_TRUE(seen() == before);
  EXPECT_EQ(outcome.failed, 0);
}

TEST_F(RunIsolationTest, VolumeAddLeavesNothingForThePlainAddAfterIt) {
  write_file("NOTE.TXT", "A comment\r\n");
  write_file("BIG.BIN", random_bytes(130000, 8));
  write_file("SMALL.BIN", random_bytes(3000, 9));
  settings.comment_set = 1;
  std::snprintf(settings.comment_path, sizeof settings.comment_path, "%s\\NOTE.TXT", dir.dos().c_str());
  settings.volume_index = 2;
  ASSERT_EQ(shell_add(dir.dos() + "\\SET.TAQ", {"BIG.BIN"}), 1);
  ASSERT_TRUE(std::filesystem::exists(dir.host() + "/SET.X01"));
  EXPECT_TRUE(commented(dir.host() + "/SET.TAQ"));

  settings.volume_index = 0;  // the volume menu's "none"
  const settings_view before = seen();
  ASSERT_EQ(shell_add(dir.dos() + "\\PLAIN.TAQ", {"SMALL.BIN"}), 1);
  EXPECT_TRUE(seen() == before);
  EXPECT_TRUE(commented(dir.host() + "/PLAIN.TAQ"));
  EXPECT_FALSE(std::filesystem::exists(dir.host() + "/PLAIN.X00"));
  EXPECT_EQ(linked_stream().hooks.coded_write, nullptr) << "no volume writer is left on the stream";
  EXPECT_EQ(progress_hooks.close_output, nullptr);
  EXPECT_EQ(screen_hooks.remove_output, nullptr);
  const std::string plain = read_file(dir.host() + "/PLAIN.TAQ");
  EXPECT_EQ(uint8_t(plain[8]), 0) << "the header's volume index";
  EXPECT_EQ(outcome.failed, 0);
}

}  // namespace
