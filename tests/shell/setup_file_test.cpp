// Tests of the setup file: its byte layouts, saving twice, the values it starts the
// program with, clamping of out-of-range bytes and of texts longer than their buffers,
// short files, and the file's place under XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "platform/config_file.h"
#include "screen/boxes.h"
#include "shell/setup_file.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, because an iterator on a stream without data
// equals the end iterator at once. A missing file therefore shows up as a failed comparison or as
// size 0.
bytes read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The unnamed stream is closed at the end of the statement, so
// the bytes are in the file before the next load_setup reads it. Directories are not created here,
// so callers make config + "/taq" first.
void write_host(const std::string& path, const bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Points XDG_CONFIG_HOME at a fresh temporary directory and resets the global settings and setup
// copies, so each test starts without a setup file and without values left by the test before it.
class SetupFileTest : public ::testing::Test {
 protected:
  test_support::temp_dir tmp{"setup"};  // removed after TearDown, also when a test failed
  std::string config;  // XDG_CONFIG_HOME for the test
  std::string saved_xdg;
  // Tells a variable that was unset from one that was set to an empty text, which saved_xdg alone
  // could not do.
  bool had_xdg = false;

  void SetUp() override {
    // With an empty path file() would point at /taq in the root directory, so the fatal check ends
    // the set-up before anything is written.
    ASSERT_FALSE(tmp.path().empty());
    config = tmp.path();
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
      had_xdg = true;
      // Copied into a string because the setenv below may invalidate the pointer getenv returned.
      saved_xdg = old;
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    reset_settings();
    setup_copies_reset();
    screen_kit_reset();
  }
  void TearDown() override {
    if (had_xdg)
      setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::string file() const { return config + "/taq/TAQ_.cfg"; }
};

// Six fixed bytes come first, then each text whose switch is on, as one length byte and its
// characters without a NUL. In the first row both buffers are filled but both switches are off, so
// neither text is written.
TEST_F(SetupFileTest, LayoutsFollowTheSwitches) {
  struct row {
    const char* label;
    setup_copies copies;
    const char* comment;
    const char* exceptions;
    bytes expected;
  };
  const row rows[] = {
      {"both texts off: six bytes", {0, 0, 0, 3, 0, false}, "C:\\NOTE.TXT", " ZIP, ", {0, 0, 0, 3, 0, 0}},
      {"comment on: 6 + 1 + n", {1, 1, 0, 7, 2, false}, "C:\\NOTE.TXT", " ZIP, ",
       [] {
         // The second byte switches the comment on; the 11 is the length of C:\NOTE.TXT, which
         // makes 6 + 1 + 11 = 18 bytes.
         bytes b = {1, 1, 0, 7, 2, 0, 11};
         for (char c : std::string("C:\\NOTE.TXT")) b.push_back(static_cast<uint8_t>(c));
         return b;
       }()},
      {"exceptions on", {0, 0, 1, 0, 10, false}, "", " ZIP, ",
       [] {
         bytes b = {0, 0, 1, 0, 10, 0, 6};
         for (char c : std::string(" ZIP, ")) b.push_back(static_cast<uint8_t>(c));
         return b;
       }()},
      {"both on: comment first", {0, 1, 1, 3, 0, false}, "A", "B", {0, 1, 1, 3, 0, 0, 1, 'A', 1, 'B'}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // The switches and numbers are saved from setup_copy and the texts from settings: the second
    // row expects level 7 although settings still holds its built-in 3.
    setup_copy = r.copies;
    std::strcpy(settings.comment_path, r.comment);
    std::strcpy(settings.exception_list, r.exceptions);
    save_setup();
    EXPECT_EQ(read_host(file()), r.expected);
  }
}

TEST_F(SetupFileTest, SavingTwiceGivesTheSameBytesAndLoadingGivesTheValuesBack) {
  setup_copy = {1, 1, 1, 5, 4, false};
  std::strcpy(settings.comment_path, "C:\\DOCS\\COMMENT.TXT");
  std::strcpy(settings.exception_list, " ARC, ZIP, ");
  save_setup();
  // Kept as the reference for both later saves. A save that appended to the file, or altered the
  // values it saves from, would differ from it.
  const bytes first = read_host(file());
  save_setup();
  EXPECT_EQ(read_host(file()), first);

  // Without these resets the checks below would pass on values left over from before the save,
  // whether or not load_setup read anything.
  reset_settings();
  setup_copies_reset();
  std::string cwd = dos_current_dir_slash();
  if (cwd.size() > 3) cwd.pop_back();
  ASSERT_EQ(dos_chdir(dos_path_of_host(config).c_str()), 0);  // where the log goes
  load_setup();
  EXPECT_EQ(settings.log_enabled, 1);
  // The load opened the log because the first byte is 1. It is closed before its size is read.
  log_close();
  dos_chdir(cwd.c_str());
  EXPECT_NE(read_host(config + "/ZEV_.LOG").size(), 0u);
  EXPECT_EQ(settings.comment_set, 1);
  EXPECT_EQ(settings.exceptions_enabled, 1);
  EXPECT_EQ(settings.level, 5);
  EXPECT_EQ(settings.volume_index, 4);
  EXPECT_STREQ(settings.comment_path, "C:\\DOCS\\COMMENT.TXT");
  EXPECT_STREQ(settings.exception_list, " ARC, ZIP, ");
  // Loading a stored list sets this flag, which was false at the first save. The save that follows
  // must still give the same bytes, so the flag leaves no trace in the file.
  EXPECT_TRUE(setup_copy.exceptions_from_file);
  save_setup();
  EXPECT_EQ(read_host(file()), first);
}

TEST_F(SetupFileTest, OutOfRangeBytesAreClamped) {
  struct row {
    uint8_t level, volume;
    uint8_t want_level, want_volume;
  };
  // The highest level is 7 and the highest volume index 10. The first two rows step over the
  // limits, the third sits exactly on both and must pass unchanged.
  const row rows[] = {{9, 0, 7, 0}, {255, 11, 7, 10}, {7, 10, 7, 10}, {0, 200, 0, 10}};
  std::filesystem::create_directories(config + "/taq");
  for (const row& r : rows) {
    // The cast makes the trace show a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int(r.level));
    reset_settings();
    write_host(file(), {0, 0, 0, r.level, r.volume, 0});
    load_setup();
    EXPECT_EQ(settings.level, r.want_level);
    EXPECT_EQ(settings.volume_index, r.want_volume);
  }
}

// Of the 200 stored characters 79 fit before the terminating NUL. The other 121 must still be read
// past, or the length byte of the exception list would be taken from the middle of the comment.
TEST_F(SetupFileTest, AStoredLengthAbove79KeepsTheBufferAndTheNextField) {
  bytes b = {0, 1, 1, 3, 0, 0, 200};
  for (int i = 0; i < 200; ++i) b.push_back(static_cast<uint8_t>('A' + i % 26));
  const bytes list = text_bytes(" ZIP, ");
  b.push_back(static_cast<uint8_t>(list.size()));
  b.insert(b.end(), list.begin(), list.end());
  std::filesystem::create_directories(config + "/taq");
  write_host(file(), b);
  // With every byte set to Q, strlen gives 79 only if the load itself writes the NUL there.
  std::memset(settings.comment_path, 'Q', sizeof settings.comment_path);  // no NUL left over
  load_setup();
  EXPECT_EQ(std::strlen(settings.comment_path), 79u);
  EXPECT_EQ(std::string(settings.comment_path, 3), "ABC");
  EXPECT_STREQ(settings.exception_list, " ZIP, ");
}

TEST_F(SetupFileTest, FieldsAShortFileLacksKeepTheirValues) {
  std::filesystem::create_directories(config + "/taq");
  struct row {
    const char* label;
    bytes file_bytes;
    uint8_t level;
    const char* comment;
  };
  // A missing level byte leaves the built-in 3, and a missing length byte leaves the old comment.
  // A comment cut short keeps what was there: length 9 with two characters left gives "AB", not
  // "AB" followed by the rest of "KEEP".
  const row rows[] = {
      {"three bytes only", {0, 0, 0}, 3, "KEEP"},
      {"comment announced, no length byte", {0, 1, 0, 6, 0, 0}, 6, "KEEP"},
      {"comment cut short", {0, 1, 0, 6, 0, 0, 9, 'A', 'B'}, 6, "AB"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    reset_settings();
    std::strcpy(settings.comment_path, "KEEP");
    write_host(file(), r.file_bytes);
    load_setup();
    EXPECT_EQ(settings.level, r.level);
    EXPECT_STREQ(settings.comment_path, r.comment);
  }
}

TEST_F(SetupFileTest, MissingFileLeavesTheBuiltInValues) {
  load_setup();
  EXPECT_EQ(settings.level, 3);
  EXPECT_EQ(settings.volume_index, 0);
  EXPECT_EQ(settings.comment_set, 0);
  EXPECT_EQ(settings.exceptions_enabled, 0);
  EXPECT_FALSE(setup_copy.exceptions_from_file);
}

TEST_F(SetupFileTest, FirstSaveMakesTheDirectoryAndTheDefaultPlaceIsUnderHome) {
  ASSERT_FALSE(std::filesystem::exists(config + "/taq"));
  save_setup();
  EXPECT_TRUE(std::filesystem::is_directory(config + "/taq"));
  // Nothing was changed since the reset, so these are the built-in values: level 3 and everything
  // else zero.
  EXPECT_EQ(read_host(file()), (bytes{0, 0, 0, 3, 0, 0}));
  EXPECT_EQ(config_file_path(), file());

  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // TearDown puts the variable back, so the test may remove and change it freely.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_file_path(), std::string(home) + "/.config/taq/TAQ_.cfg");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
  EXPECT_EQ(config_file_path(), std::string(home) + "/.config/taq/TAQ_.cfg");
}

TEST_F(SetupFileTest, TheProgramReadsItAtStartUp) {
  // The log switch saved on: any run, even the usage text, opens the log in the
  // current directory and writes its header.
  std::filesystem::create_directories(config + "/taq");
  write_host(file(), {1, 0, 0, 3, 0, 0});
  e2e::temp_dir work;
  e2e::taq_options options;
  options.env = {{"XDG_CONFIG_HOME", config}};
  const e2e::taq_result result = e2e::run_taq_in(work, {"?"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(work.read("ZEV_.LOG").find("TAQ Error Report"), std::string::npos);
}

TEST_F(SetupFileTest, ThePasswordNeverReachesTheFile) {
  std::strcpy(settings.password, "secret");
  settings.password_set = 1;
  // Both texts and the log are switched on, so the search covers the longest layout the file can
  // have.
  setup_copy = {1, 1, 1, 7, 1, false};
  std::strcpy(settings.comment_path, "C:\\C.TXT");
  std::strcpy(settings.exception_list, " ZIP, ");
  save_setup();
  const bytes b = read_host(file());
  EXPECT_EQ(std::string(b.begin(), b.end()).find("secret"), std::string::npos);
}

}  // namespace
