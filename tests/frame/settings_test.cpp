// Tests of the settings record's switches, its level and volume tables, and the run's
// outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "platform/dos_paths.h"

namespace {

// Every field on one line, so a failing row shows all that differs.
std::string describe(const settings_record& s) {
  // Only fields named here take part in the comparisons, so a field that a new switch sets has to
  // be added. The brackets make an empty or blank-padded string visible in a failure message.
  return "level=" + std::to_string(s.level) + " volume=" + std::to_string(s.volume_index) +
         " password_set=" + std::to_string(s.password_set) + " password=[" + s.password + "]" +
         " comment_set=" + std::to_string(s.comment_set) + " comment=[" + s.comment_path + "]" +
         " overwrite=" + std::to_string(s.overwrite_mode) + " recurse=" + std::to_string(s.recurse) +
         " yes=" + std::to_string(s.assume_yes) + " log=" + std::to_string(s.log_enabled) +
         " exceptions=" + std::to_string(s.exceptions_enabled) + " with_paths=" + std::to_string(s.with_paths) +
         " move=" + std::to_string(s.move_files) + " cl=" + std::to_string(s.command_line_mode);
}

// The settings record is global, so it is reset on both sides of each test: before, to start from
// the defaults, and after, to leave nothing for other suites. The platform is set up once, because
// comment names are built from the current DOS directory.
class SettingsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform_init(); }
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }
};

// A row states its result as changes to a default record, so every field it does not mention is
// expected to keep its default.
struct switch_row {
  const char* name;
  std::vector<const char*> switches;     // each without its leading "-"
  void (*expect)(settings_record& s);    // the defaults changed as the switches should
};

// Switches in a row are applied from left to right to the same record. Rows with two of them show
// whether a later switch overrides an earlier one, or whether a bad value such as m9 leaves the
// earlier level in place.
const switch_row switch_rows[] = {
    {"m7 sets level 7", {"m7"}, [](settings_record& s) { s.level = 7; }},
    {"m9 keeps the level", {"m7", "m9"}, [](settings_record& s) { s.level = 7; }},
    {"mx keeps the level", {"m7", "mx"}, [](settings_record& s) { s.level = 7; }},
    {"m8 stays within 0..7", {"m8"}, [](settings_record&) {}},
    {"m0 is the fastest", {"m0"}, [](settings_record& s) { s.level = 0; }},
    {"v3", {"v3"}, [](settings_record& s) { s.volume_index = 3; }},
    {"v9", {"v9"}, [](settings_record& s) { s.volume_index = 9; }},
    {"v0 after v5 means no volumes", {"v5", "v0"}, [](settings_record& s) { s.volume_index = 0; }},
    {"v without a digit", {"v3", "vx"}, [](settings_record& s) { s.volume_index = 3; }},
    {"o+ then n: the later wins", {"o+", "n"}, [](settings_record& s) { s.overwrite_mode = 1; }},
    {"n then o+: the later wins", {"n", "o+"}, [](settings_record& s) { s.overwrite_mode = 0; }},
    {"o with another character", {"o?"}, [](settings_record&) {}},
    {"y and o-: assume_yes is looked at first",
     {"y", "o-"},
     [](settings_record& s) {
       // Both fields are set: o- is still recorded after y, and neither switch clears the other.
       s.assume_yes = 1;
       s.overwrite_mode = 1;
     }},
    {"p with quotes",
     {"p'secret'"},
     [](settings_record& s) {
       s.password_set = 1;
       std::strcpy(s.password, "secret");
     }},
    {"p with other equal wrapping characters",
     {"pXsecretX"},
     [](settings_record& s) {
       // The first and last characters after the p are taken off as a pair, and any character will
       // do as long as both are the same.
       s.password_set = 1;
       std::strcpy(s.password, "secret");
     }},
    {"p keeps the order typed, case included",
     {"p\"Ab1\""},
     [](settings_record& s) {
       s.password_set = 1;
       std::strcpy(s.password, "Ab1");
     }},
    {"r", {"r"}, [](settings_record& s) { s.recurse = 1; }},
    {"characters after r and y are ignored",
     {"rxyz", "yes"},
     [](settings_record& s) {
       s.recurse = 1;
       s.assume_yes = 1;
     }},
    {"-Y and -R are ignored", {"Y", "R"}, [](settings_record&) {}},
    {"upper-case M, V, P, C change nothing", {"M7", "V3", "P'x'", "C'x'"}, [](settings_record&) {}},
    {"unknown letters and an empty switch", {"q", "z9", ""}, [](settings_record&) {}},
};

// An unknown switch also returns 0: it is ignored, not refused. Comparing the whole description
// catches a switch that changes a field besides its own.
TEST_F(SettingsTest, SwitchesChangeTheRecordAsTheTableSays) {
  for (const switch_row& row : switch_rows) {
    SCOPED_TRACE(row.name);
    reset_settings();
    for (const char* text : row.switches) EXPECT_EQ(apply_switch(text), 0) << text;
    settings_record expected;
    row.expect(expected);
    EXPECT_EQ(describe(settings), describe(expected));
  }
}

// The directory is put in front of the name without looking at it, so SUB\A.TXT ends up below the
// current directory.
TEST_F(SettingsTest, CommentNameFollowsTheCurrentDirectory) {
  const std::string dir = dos_current_dir_slash();
  // The shortest possible result is a drive root such as C:\, which has three characters. The
  // closing backslash matters because the name is appended directly to it.
  ASSERT_GE(dir.size(), 3u);
  ASSERT_EQ(dir.back(), '\\');
  const struct {
    const char* text;
    std::string path;
  } rows[] = {
      {"c'NOTE.TXT'", dir + "NOTE.TXT"},
      {"c\"notes.txt\"", dir + "notes.txt"},        // as typed, case included
      {"c'SUB\\A.TXT'", dir + "SUB\\A.TXT"},        // appended even with a directory of its own
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    reset_settings();
    EXPECT_EQ(apply_switch(row.text), 0);
    EXPECT_EQ(settings.comment_set, 1);
    EXPECT_EQ(std::string(settings.comment_path), row.path);
  }
}

// A p or c switch needs a non-empty text between two equal characters. One that lacks it, or whose
// text is too long, gives -1 and a reason, and the record must stay at its defaults, so that a
// half-read password is not used.
TEST_F(SettingsTest, SwitchesThatCannotBeTakenStopWithAReasonAndChangeNothing) {
  const std::string long_password = "p'" + std::string(100, 'x') + "'";
  const std::string long_comment = "c'" + std::string(80, 'N') + "'";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"p alone", "p"},
      {"p and one quote", "p'"},
      {"c alone", "c"},
      {"c and one quote", "c'"},
      // The shell took the quotes of -p'secret': "ecre" must not become the password.
      {"p whose quotes the shell removed", "psecret"},
      {"p with two different wrapping characters", "pXsecretY"},
      {"p with four characters and no quotes", "pabcd"},
      {"p with an empty password", "p''"},
      {"c whose quotes the shell removed", "cNOTE.TXT"},
      {"c naming no file", "c\"\""},
      {"password of 100 characters", long_password},
      {"comment path over 79 characters", long_comment},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reset_settings();
    // Starting from null proves that the call itself supplied the reason. The ASSERT that follows
    // also keeps strlen from being given a null pointer.
    const char* reason = nullptr;
    EXPECT_EQ(apply_switch(row.text.c_str(), &reason), -1);
    ASSERT_NE(reason, nullptr);
    EXPECT_GT(std::strlen(reason), 0u);
    EXPECT_EQ(describe(settings), describe(settings_record{}));
  }
}

// The result is the whole text when the switch has no effect, as with m9, and just the tail when
// its beginning counts, as with m75, where 7 is the level and 5 is left over. An empty switch
// gives an empty string, not null, so callers have to test for null and not for length.
TEST_F(SettingsTest, TheIgnoredPartOfASwitchIsNamed) {
  const struct {
    const char* text;
    const char* ignored;  // nullptr: every character counts
  } rows[] = {
      {"m7", nullptr}, {"v0", nullptr}, {"o+", nullptr}, {"n", nullptr}, {"r", nullptr},
      {"y", nullptr}, {"p'x'", nullptr}, {"c'A.TXT'", nullptr},
      {"q", "q"}, {"m9", "m9"}, {"mx", "mx"}, {"vx", "vx"}, {"o?", "o?"}, {"R", "R"},
      {"", ""}, {"ry", "y"}, {"yes", "es"}, {"m75", "5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const char* ignored = ignored_switch_part(row.text);
    if (!row.ignored)
      EXPECT_EQ(ignored, nullptr);
    else
      EXPECT_STREQ(ignored ? ignored : "(none)", row.ignored);
  }
}

// This is the longest password accepted; the table of refusals above holds the same case with 100
// characters.
TEST_F(SettingsTest, PasswordOf99CharactersFits) {
  const std::string secret(99, 's');
  EXPECT_EQ(apply_switch(("p'" + secret + "'").c_str()), 0);
  EXPECT_EQ(std::string(settings.password), secret);
}

// Level names are padded to eight characters each, so they fill the same width wherever they are
// shown. None and Auto both have capacity 0, so only the index tells them apart. Capacities cannot
// be worked out from the menu text: 70 K stands for 76100 bytes.
TEST(SettingsTables, LevelNamesAndVolumeSizes) {
  EXPECT_STREQ(level_names[0], " Fastest");
  EXPECT_STREQ(level_names[3], " Normal ");
  EXPECT_STREQ(level_names[7], " Max    ");
  for (const char* name : level_names) EXPECT_EQ(std::strlen(name), 8u) << name;

  const struct {
    int index;
    const char* menu;
    uint32_t capacity;
  } rows[] = {
      {0, " None ", 0},       {1, " Auto ", 0},       {2, "  50 K", 51200},     {3, "  70 K", 76100},
      {4, " 100 K", 102000},  {5, " 200 K", 204000},  {6, " 360 K", 361000},    {7, " 720 K", 730000},
      {8, "1,20 M", 1200000}, {9, "1,44 M", 1440000}, {10, "2,88 M", 2900000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_STREQ(volume_sizes[row.index].menu_text, row.menu);
    EXPECT_EQ(volume_sizes[row.index].capacity, row.capacity);
  }
}

// A failure gives status 1 and a command error 2, and the higher one replaces the lower. The
// outcome is kept between calls, so it is reset at the start, before the message check and at the
// end.
TEST(RunOutcome, ExitStatusFollowsTheWorstThingThatHappened) {
  reset_run_outcome();
  EXPECT_EQ(outcome_exit_status(), 0);
  note_failure();
  EXPECT_EQ(outcome_exit_status(), 1);
  note_command_error(nullptr);
  EXPECT_EQ(outcome_exit_status(), 2);
  reset_run_outcome();
  // Standard error is captured only around this call, to check that the message gets the program's
  // name in front and a line end behind.
  testing::internal::CaptureStderr();
  note_failure("C:\\X.TAQ: no such archive");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "taq: C:\\X.TAQ: no such archive\n");
  EXPECT_EQ(outcome_exit_status(), 1);
  reset_run_outcome();
}

}  // namespace
