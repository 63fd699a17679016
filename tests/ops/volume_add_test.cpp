// The add operation writing volume sets, in process: the next-volume question of a
// floppy drive answered through run_add, and write failures during a volume change,
// which end the program and leave no partial set behind and every other file as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ops/ops_state_reset.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "archive/test_archive_writer.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/select_files.h"
#include "ops/volumes.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "support/random_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// Answers "Create Next Volume ?" with the next of `answers` (a key string each) and
// every other box with Esc; counts the questions. A wait nothing answers ends.
struct answering {
  std::vector<std::string> answers;
  int questions = 0;
  int idle = 0;
};
answering answer;

bool answer_boxes(int) {
  if (queued_events() > 0) return true;
  const std::string screen = screen_text();
  // Each answer ends with the key that closes the box, so a question on the screen with
  // no key queued is a new one.
  if (screen.find("Create Next Volume ?") != std::string::npos) {
    ++answer.questions;
    const std::string keys = answer.answers.empty() ? "\r" : answer.answers.front();
    if (!answer.answers.empty()) answer.answers.erase(answer.answers.begin());
    queue_text(keys.c_str());
    answer.idle = 0;
    return true;
  }
  if (screen.find(" Error ") != std::string::npos) {
    queue_key(27);
    return true;
  }
  return ++answer.idle < 20000;
}
const input_source_ops answer_source = {answer_boxes};

using test_support::random_bytes;

class VolumeAddTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;     // the files to pack, and the current directory
  test_archive::temp_dir target;  // where the volumes go
  std::string old_cwd;
  FILE* console = nullptr;
  const std::string big = random_bytes(130000, 3), small = random_bytes(3000, 4), tail = random_bytes(60000, 5);

  void SetUp() override {
    platform_init();
    reset_operation_state();
    answer = answering{};
    input_set_source(&answer_source);
    console = std::tmpfile();
    plain_presenter_set_stream(console);
    old_cwd = dos_current_dir_slash();
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dir.dos().c_str());
    write_file("BIG.BIN", big);
    write_file("SMALL.BIN", small);
    write_file("TAIL.BIN", tail);
    fill_panel({"BIG.BIN", "SMALL.BIN", "TAIL.BIN"});
    settings.volume_index = 2;
  }
  void TearDown() override {
    dos_chdir(old_cwd.c_str());
    faults_reset();
    input_set_source(nullptr);
    catalogue_reset();
    presenter_finish(false);
    plain_presenter_set_stream(nullptr);
    if (console) std::fclose(console);
    unsetenv("TAQ_DRIVES");
    platform_init();
  }

  void write_file(const std::string& name, const std::string& text) const {
    std::ofstream(dir.host() + "/" + name, std::ios::binary) << text;
  }
  static void fill_panel(const std::vector<std::string>& names) {
    panel_clear();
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
  // The add as the shell runs it.
  int add(const std::string& archive) {
    settings.command_line_mode = 0;
    return run_add(archive.c_str(), panel.last_index);
  }
  // Host names of the files in the target directory, sorted.
  std::vector<std::string> target_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(target.host())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Stored names of the entries of one volume, with their continuation codes.
  static std::vector<std::string> entries_of(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    const bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    for (size_t at = 12; at + 20 <= b.size();) {
      const entry_header e = entry_from_bytes(b.data() + at);
      if (!entry_check_ok(e) || at + 20 + e.name_length > b.size()) break;
      out.push_back(std::string(reinterpret_cast<const char*>(b.data() + at + 20), e.name_length) + ":" +
                    std::to_string(entry_continuation(e)));
      at += e.entry_length;
    }
    return out;
  }
};

TEST_F(VolumeAddTest, FloppyQuestionThroughTheAdd) {
  struct row {
    const char* label;
    std::vector<std::string> answers;
    int questions;                    // questions asked over the whole add
    std::vector<std::string> volumes; // files made on the floppy
    uint32_t files_processed;
  } rows[] = {
      {"Yes to each", {"\r", "\r", "\r"}, 3, {"X.TAQ", "X.X00", "X.X01", "X.X02"}, 3},
      {"All at the first", {"\t\t\r"}, 1, {"X.TAQ", "X.X00", "X.X01", "X.X02"}, 3},
      {"No at the first: BIG.BIN is finished, nothing more is packed", {"\t\r", "\r"}, 2,
       {"X.TAQ", "X.X00", "X.X01"}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::filesystem::remove_all(target.host());
    std::filesystem::create_directory(target.host());
    setenv("TAQ_DRIVES", ("A=" + target.host()).c_str(), 1);
    platform_init();
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
    fill_panel({"BIG.BIN", "SMALL.BIN", "TAIL.BIN"});
    answer = answering{};
    answer.answers = r.answers;
    input_test_mode();
    input_set_source(&answer_source);
    settings.assume_yes = 0;
    ASSERT_EQ(add("A:\\X.TAQ"), 1);
    EXPECT_EQ(answer.questions, r.questions);
    EXPECT_EQ(target_files(), r.volumes);
    EXPECT_EQ(progress.files_processed, r.files_processed);
    EXPECT_EQ(entries_of(target.host() + "/X.X01").front(), "BIG.BIN:1");
  }
}

TEST_F(VolumeAddTest, HardDiskSetIsWholeAndNeverAsks) {
  const std::string archive = target.dos() + "\\ARC.TAQ";
  ASSERT_EQ(add(archive), 1);
  EXPECT_EQ(answer.questions, 0);
  EXPECT_EQ(target_files(), (std::vector<std::string>{"ARC.TAQ", "ARC.X00", "ARC.X01", "ARC.X02"}));
  EXPECT_EQ(entries_of(target.host() + "/ARC.TAQ"), (std::vector<std::string>{"BIG.BIN:2"}));
  EXPECT_EQ(entries_of(target.host() + "/ARC.X00"), (std::vector<std::string>{"BIG.BIN:3"}));
  EXPECT_EQ(entries_of(target.host() + "/ARC.X01"),
            (std::vector<std::string>{"BIG.BIN:1", "SMALL.BIN:0", "TAIL.BIN:2"}));
  EXPECT_EQ(entries_of(target.host() + "/ARC.X02"), (std::vector<std::string>{"TAIL.BIN:1"}));
}

// A write that fails during a volume change ends the program ("Write fault."): the new
// set is removed as a whole, the files packed and every other archive stay as they were.
TEST_F(VolumeAddTest, WriteFaultDuringAVolumeChangeLeavesNothingDamaged) {
  // The dying child is a fork of this process: it works in this test's directory, and
  // the checks below see what it left there.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Bytes the add writes before the first volume change: the first volume's 51,212 and
  // the first rewrite of BIG.BIN's record.
  const uint64_t first_volume = 51212 + 20;
  struct row {
    const char* what;
    uint64_t budget;
    bool short_writes;
  } rows[] = {
      {"completing the first part's record", 51212 + 10, false},
      {"the new volume's header", first_volume + 6, false},
      {"the repeated record, falling short", first_volume + 12 + 7, true},
      {"the rest of the chunk", first_volume + 12 + 27 + 100, false},
      {"the second volume change", 2 * 51212 + 200, false},
  };
  const std::string archive = target.dos() + "\\ARC.TAQ";
  const std::vector<uint8_t> other = test_archive::make_archive(test_archive::named({"KEEP.TXT"}));
  target.write("OTHER.TAQ", other);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EXIT(
        {
          fault_limit_writes(r.budget, r.short_writes, ENOSPC);
          add(archive);
          std::exit(0);  // not reached when the fault ends the program
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(target_files(), (std::vector<std::string>{"OTHER.TAQ"}));
    std::ifstream in(target.host() + "/OTHER.TAQ", std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), other);
    EXPECT_TRUE(std::filesystem::exists(dir.host() + "/BIG.BIN"));
  }
}

}  // namespace
