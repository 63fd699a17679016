// Tests of the shell's dialogs: the log switch, the comment file, the exception list,
// the password, group selection and looking for a file, with their boxes on screen.
#include "shell/dialogs.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "dialog_script.h"
#include "frame/progress.h"

namespace {

using dialog_script::answer_with;
using dialog_script::press;
using dialog_script::seen;
using dialog_script::type;

// SetUp runs the base set-up first and then enters dir, so a relative name such as note.txt is
// looked up there, and the tests expect dir.dos() in front of it in the stored path. Each test
// gets a fresh fixture and with it its own directory.
class DialogsTest : public dialog_script::DialogTest {
 protected:
  shell_test::temp_dir dir;
  void SetUp() override {
    DialogTest::SetUp();
    shell_test::enter(dir);
  }
  // A test may end with the log still on, as LogSwitchWithoutShowLeavesStatusAndCopyAlone does, so
  // the log is closed here. This happens before dir goes, since members are destroyed only after
  // TearDown.
  void TearDown() override {
    log_close();
    DialogTest::TearDown();
  }
  // The file view of the temporary directory on a fully drawn screen.
  void show_files() { show_panel(0, true); }
  // On Linux the name must match in case, so callers give it as it stands on the disk. A file that
  // cannot be opened gives an empty string, which makes the count in the log test 0 instead of
  // stopping the test.
  std::string read_host(const std::string& name) const {
    std::ifstream in(dir.path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ---- The log switch.

TEST_F(DialogsTest, LogSwitchedOnTwiceAppendsTwoHeaders) {
  show_files();
  toggle_log(true);
  EXPECT_EQ(settings.log_enabled, 1);
  EXPECT_EQ(setup_copy.log_enabled, 1);
  EXPECT_EQ(shell_test::cells(1, 18, 10), " Log errors    Yes");
  toggle_log(true);
  EXPECT_EQ(settings.log_enabled, 0);
  EXPECT_EQ(setup_copy.log_enabled, 0);
  EXPECT_EQ(shell_test::cells(16, 18, 10), "No ");
  toggle_log(true);
  log_close();
  const std::string log = read_host("ZEV_.LOG");  // DOS creates names in upper case
  // Two of the three calls switch the log on, and the second of these must append: a file started
  // afresh would hold one header.
  EXPECT_EQ(count_of(log, " TAQ Error Report  - "), 2u);
  // The header names no archive when none is open: two empty fields.
  EXPECT_NE(log.find(std::string(28, ' ') + "   " + std::string(12, ' ') + " \n"), std::string::npos);
}

TEST_F(DialogsTest, LogThatCannotBeCreatedStaysOff) {
  dir.dir("zev_.log");  // a directory where the log would go
  show_files();
  // Scripts are started before the call under test, because the dialog waits for input inside that
  // call. Each step pairs a text that shows the box is up with the keys to answer it.
  dialog_script::start({{"Cannot Be CREATED", press(key_enter)}});
  toggle_log(true);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(settings.log_enabled, 0);
  EXPECT_EQ(setup_copy.log_enabled, 0);
  EXPECT_TRUE(seen[0].shows(" TAQ Error Report "));
}

TEST_F(DialogsTest, LogSwitchWithoutShowLeavesStatusAndCopyAlone) {
  // No panel has been drawn here. The false argument makes the call flip settings alone: the copy
  // keeps its 0 and no status text appears.
  toggle_log(false);
  EXPECT_EQ(settings.log_enabled, 1);
  EXPECT_EQ(setup_copy.log_enabled, 0);
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
}

// ---- Comment file.

TEST_F(DialogsTest, CommentDialogStoresTheFullPathAndSwitchesOff) {
  dir.file("note.txt", 5);
  show_files();
  dialog_script::start({{"Enter Commentary File", type("note.txt")}});
  EXPECT_EQ(comment_dialog(), 1);
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  dialog_script::expect_box(s, {5, 8, 73, 14, 0x7F, " Enter Commentary File ", 0x7E, true});
  // "Ok" focused at 15 and "Cancel" at 52 on row 12; the empty line on row 10 from 7.
  EXPECT_EQ(s.attr(15, 12), 0xFF);
  EXPECT_EQ(s.text(20, 21, 12), "Ok");
  EXPECT_EQ(s.attr(20, 12), 0xF1);
  EXPECT_EQ(s.attr(52, 12), 0x00);
  EXPECT_EQ(s.text(55, 60, 12), "Cancel");
  EXPECT_EQ(s.attr(16, 13), 0x78);  // shadow
  // The input line is 65 columns wide, 7 to 71; column 72 must already show the box's own
  // attribute.
  EXPECT_EQ(s.attr(7, 10), 0x8F);
  EXPECT_EQ(s.attr(71, 10), 0x8F);
  EXPECT_EQ(s.attr(72, 10), 0x7F);

  EXPECT_EQ(settings.comment_set, 1);
  EXPECT_EQ(setup_copy.comment_set, 1);
  // The name typed was relative and in lower case; what is stored is the full DOS path in upper
  // case, which does not depend on the directory the panel shows later.
  EXPECT_EQ(std::string(settings.comment_path), dir.dos() + "\\NOTE.TXT");
  EXPECT_EQ(shell_test::cells(16, 18, 11), "Yes");

  // On: the entry just switches it off, without a box.
  EXPECT_EQ(comment_dialog(), 1);
  EXPECT_EQ(settings.comment_set, 0);
  EXPECT_EQ(setup_copy.comment_set, 0);
  EXPECT_EQ(shell_test::cells(16, 18, 11), "No ");

  // Off again: the dialog starts from the last name; Esc changes nothing.
  dialog_script::start({{"Enter Commentary File", press(key_escape)}});
  EXPECT_EQ(comment_dialog(), -1);
  // Switching off cleared only the flag, so the stored path is still there to start from. The
  // range 7 to 7 + length - 1 covers just the path: 20 characters would fill columns 7 to 26.
  EXPECT_EQ(seen[0].text(7, 7 + int(std::strlen(settings.comment_path)) - 1, 10), settings.comment_path);
  EXPECT_EQ(settings.comment_set, 0);
}

TEST_F(DialogsTest, CommentDialogRefusesANameThatCannotBeADosPath) {
  show_files();
  dialog_script::start({{"Enter Commentary File", type("missing dir/far too long a name.txt")},
                        {"Cannot use this file name", press(key_enter)}});
  EXPECT_EQ(comment_dialog(), -1);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(settings.comment_set, 0);
  EXPECT_STREQ(settings.comment_path, "");
}

// ---- Exception list.

TEST_F(DialogsTest, ExceptionDialogOpensOnTheDefaultListWhenEmpty) {
  show_files();
  settings.exception_list[0] = '\0';
  dialog_script::start({{"Enter Extension File To Skip",
                         answer_with([] {
                           // The text is typed behind the default list, which ends in a blank;
                           // with the blank typed first this gives the two blanks before BAK in
                           // the expected result.
                           queue_text(" BAK,");
                           queue_key(key_enter);
                         })}});
  EXPECT_EQ(exception_dialog(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text(7, 7 + int(std::strlen(default_exception_list)) - 2, 10),
            std::string(default_exception_list).substr(0, std::strlen(default_exception_list) - 1));
  dialog_script::expect_box(seen[0], {5, 8, 73, 14, 0x7F, " Enter Extension File To Skip ", 0x7E, false});
  // Accepting keeps the text without its trailing blanks.
  EXPECT_EQ(std::string(settings.exception_list),
            " ARC, ARJ, TAQ, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO,  BAK,");
  EXPECT_EQ(settings.exceptions_enabled, 1);
  EXPECT_EQ(setup_copy.exceptions_enabled, 1);
  EXPECT_EQ(shell_test::cells(16, 18, 12), "Yes");
  EXPECT_EQ(exception_dialog(), 1);  // on: switched off, no box
  EXPECT_EQ(settings.exceptions_enabled, 0);
  EXPECT_EQ(shell_test::cells(16, 18, 12), "No ");
}

TEST_F(DialogsTest, ExceptionDialogCancelledChangesNothing) {
  show_files();
  std::strcpy(settings.exception_list, " DOC,");
  dialog_script::start({{" DOC,", answer_with([] {
                           // One character is deleted before Esc, so the test would notice a
                           // dialog that edits the stored list in place instead of a working copy.
                           queue_key(key_backspace);
                           queue_key(key_escape);
                         })}});
  EXPECT_EQ(exception_dialog(), -1);
  EXPECT_STREQ(settings.exception_list, " DOC,");
  EXPECT_EQ(settings.exceptions_enabled, 0);
}

// ---- Password.

TEST_F(DialogsTest, PasswordScreenAndReversedStorage) {
  show_files();
  dialog_script::start({{"Enter The Password", type("abc")}, {"Please Reenter The Password", type("abc")}});
  EXPECT_EQ(password_dialog(), 1);
  EXPECT_EQ(settings.password_set, 1);
  EXPECT_STREQ(settings.password, "cba");
  EXPECT_EQ(shell_test::cells(1, 18, 8), " Password      Yes");
  ASSERT_EQ(seen.size(), 2u);
  const auto& s = seen[0];
  dialog_script::expect_box(s, {7, 8, 70, 14, 0x4F, " Enter The Password ", 0x4E, false});
  // Buttons at 15 and 52 on row 12 with shadows in 0x47; the line at 9 of row 10, 60 wide.
  EXPECT_EQ(s.attr(15, 12), 0xFF);
  EXPECT_EQ(s.attr(52, 12), 0x00);
  EXPECT_EQ(s.attr(16, 13), 0x47);
  EXPECT_EQ(s.text(27, 27, 12), "▄");
  EXPECT_EQ(s.attr(27, 12), 0x47);
  EXPECT_EQ(s.attr(9, 10), 0x8F);
  EXPECT_EQ(s.attr(68, 10), 0x8F);
  EXPECT_EQ(s.attr(69, 10), 0x4F);
  EXPECT_EQ(s.cursor, cursor_solid);  // password entry starts in overwrite mode
  // The second entry: the new title over the top row, the first entry's stars gone.
  const auto& again = seen[1];
  // The title is centred with integer division: 7 + 63 / 2 = 38, less 29 / 2 = 14, gives column
  // 24, and the 29 characters end in 52. That covers the first title, which was at 28 to 47.
  const int again_x = 7 + (70 - 7) / 2 - int(std::strlen(" Please Reenter The Password ")) / 2;
  EXPECT_EQ(again.text(again_x, again_x + 28, 8), " Please Reenter The Password ");
  EXPECT_EQ(again.attr(again_x, 8), 0x4E);
  EXPECT_EQ(again.text(9, 12, 10), "    ");
  // What was typed is never shown: the stars are, on the screen after typing.
  for (const auto& shot : seen) EXPECT_FALSE(shot.shows("abc"));
  // The password box draws its button shadows in 0x47; the shared layout must be back at 0x78
  // afterwards, or the next grey box would get the red box's shadows.
  EXPECT_EQ(dialog_layout.shadow_attr, 0x78);
}

TEST_F(DialogsTest, PasswordEntriesAndOutcomes) {
  struct row {
    const char* name;
    std::vector<dialog_script::step> script;
    int result;
    uint8_t set;
    const char* stored;
  };
  // Each row gives the boxes to answer in order, then the expected return value, password flag and
  // stored text. A cancelled or mismatched entry must leave the password unset and empty.
  const row rows[] = {
      {"one character stays as it is",
       {{"Enter The Password", type("x")}, {"Please Reenter", type("x")}}, 1, 1, "x"},
      {"mismatched entries",
       {{"Enter The Password", type("abc")}, {"Please Reenter", type("abd")},
        {"Password do not match", press(key_enter)}},
       -1, 0, ""},
      {"Esc at the first entry", {{"Enter The Password", press(key_escape)}}, -1, 0, ""},
      {"Esc at the second entry",
       {{"Enter The Password", type("abc")}, {"Please Reenter", press(key_escape)}}, -1, 0, ""},
      {"Enter with Cancel focused",
       {{"Enter The Password", answer_with([] {
           // Two Tabs put the focus on Cancel and the first Enter goes back to the line. The
           // second Enter would accept abc with Ok focused; with Cancel it ends the dialog, so the
           // script has no second box.
           queue_text("abc");
           queue_key(key_tab);
           queue_key(key_tab);
           queue_key(key_enter);  // leaves the buttons with Cancel focused
           queue_key(key_enter);
         })}},
       -1, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Without the reset the password set by the first row would still be there, and
    // password_dialog would clear it without opening a box, leaving the next script unused.
    dialog_script::reset_all();
    show_files();
    dialog_script::start(r.script);
    EXPECT_EQ(password_dialog(), r.result);
    EXPECT_TRUE(dialog_script::finished());
    EXPECT_EQ(settings.password_set, r.set);
    EXPECT_STREQ(settings.password, r.stored);
    if (r.result == -1) {
      EXPECT_EQ(shell_test::cells(16, 18, 8), "No ");
    }
  }
}

TEST_F(DialogsTest, PasswordSetIsClearedWithoutADialog) {
  show_files();
  settings.password_set = 1;
  std::strcpy(settings.password, "secret");
  // Row 8 is drawn with the password set, so that the No checked below can only come from
  // password_dialog's own redraw.
  draw_status_row(8);
  EXPECT_EQ(password_dialog(), 1);
  EXPECT_EQ(settings.password_set, 0);
  // The whole array is checked, not just the first byte: a cut at the front would leave the rest
  // of the password in memory.
  for (char c : settings.password) EXPECT_EQ(c, 0);
  EXPECT_EQ(shell_test::cells(16, 18, 8), "No ");
  EXPECT_EQ(box_slot_used(0), false);
}

// ---- Group selection.

TEST_F(DialogsTest, SelectDialogScreenAndSelection) {
  dir.file("a.txt", 100);
  dir.file("b.txt", 200);
  dir.file("c.dat", 300);
  show_files();
  dialog_script::start({{"Select Items", answer_with([] {
                           // Three backspaces remove the preset *.*, since typed text is added
                           // behind it.
                           for (int i = 0; i < 3; ++i) queue_key(key_backspace);
                           queue_text("*.txt");
                           queue_key(key_enter);
                         })}});
  EXPECT_EQ(select_dialog(), 1);
  EXPECT_EQ(panel.selected_count, 2);
  // 100 + 200 = 300, which is also the size of c.dat, so it takes the count of 2 to show that the
  // right files were chosen.
  EXPECT_EQ(panel.selected_bytes, 300u);
  EXPECT_STREQ(panel.select_pattern, "*.txt");
  EXPECT_EQ(shell_test::cells(1, 34, 22), "  2 item(s), total       300 bytes");
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  // Box (20, 8)-(60, 14) with the close mark; "*.*" on row 10 from 27; buttons at 22, 46.
  EXPECT_EQ(s.text(20, 60, 8), "╔──────────── Select Items ─────────────╗");
  dialog_script::expect_box(s, {20, 8, 60, 14, 0x7F, " Select Items ", 0x7E, true});
  EXPECT_EQ(s.text(27, 29, 10), "*.*");
  EXPECT_EQ(s.attr(27, 10), 0x8F);
  EXPECT_EQ(s.attr(50, 10), 0x8F);
  EXPECT_EQ(s.attr(51, 10), 0x7F);
  EXPECT_EQ(s.attr(22, 12), 0xFF);
  EXPECT_EQ(s.text(27, 28, 12), "Ok");
  EXPECT_EQ(s.attr(46, 12), 0x00);
  EXPECT_EQ(s.text(49, 54, 12), "Cancel");
  EXPECT_EQ(s.attr(23, 13), 0x78);
  // The box is gone afterwards: the list's rows are back.
  EXPECT_NE(shell_test::cells(25, 65, 10).find("  "), std::string::npos);
  EXPECT_FALSE(box_slot_used(0));
}

TEST_F(DialogsTest, SelectWithoutMatchShowsThePattern) {
  dir.file("a.txt", 1);
  show_files();
  std::strcpy(panel.select_pattern, "*.zip");
  dialog_script::start({{"Select Items", press(key_enter)}, {"There is no file matching", press(key_enter)}});
  // The return value says that the dialog was accepted, not that anything matched: it is 1 here
  // with no file selected.
  EXPECT_EQ(select_dialog(), 1);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_TRUE(seen[0].shows("*.zip"));  // the dialog starts from the last pattern
  EXPECT_TRUE(seen[1].shows("*.zip"));
  EXPECT_EQ(panel.selected_count, 0);
}

TEST_F(DialogsTest, UnselectOpensOnlyWhenSomethingIsSelected) {
  dir.file("a.txt", 1);
  dir.file("b.dat", 2);
  show_files();
  const std::string before = screen_text();
  queue_key(key_enter);  // would accept a dialog if one opened
  EXPECT_EQ(unselect_dialog(), -1);
  EXPECT_EQ(queued_events(), 1u);
  EXPECT_EQ(screen_text(), before);

  select_matching("*.*", true);
  ASSERT_EQ(panel.selected_count, 2);
  // The Enter left over from the first half has to go, or the dialog would read it first and
  // accept the preset pattern.
  input_reset();
  dialog_script::start({{"UnSelect Items", answer_with([] {
                           for (int i = 0; i < 3; ++i) queue_key(key_backspace);
                           queue_text("*.dat");
                           queue_key(key_enter);
                         })}});
  EXPECT_EQ(unselect_dialog(), 1);
  EXPECT_EQ(panel.selected_count, 1);
  EXPECT_EQ(panel.selected_bytes, 1u);
}

// ---- Looking for a file.

TEST_F(DialogsTest, LookForAFileMovesThePanelToIt) {
  dir.file("top.txt", 1);
  dir.dir("one");
  dir.dir("one/two");
  dir.file("one/two/deep.dat", 7);
  dir.file("one/two/zzz.txt", 1);
  show_files();
  dialog_script::start({{"Look For A File", answer_with([] {
                           // Five backspaces take out the preset 1.exe. In the new pattern ?
                           // stands for the second e of deep and * for at, so deep.dat matches
                           // while zzz.txt in the same directory does not.
                           for (int i = 0; i < 5; ++i) queue_key(key_backspace);
                           queue_text("de?p.d*");
                           queue_key(key_enter);
                         })},
                        {"Found in", press(key_enter)}});
  EXPECT_EQ(look_for_file_dialog(), 1);
  ASSERT_TRUE(dialog_script::finished());
  EXPECT_TRUE(seen[0].shows("1.exe"));  // the default name
  const std::string where = dir.dos() + "\\ONE\\TWO";
  EXPECT_TRUE(seen[1].shows(" Found in " + where.substr(0, 10))) << seen[1].rows[12];
  EXPECT_EQ(std::string(panel.current_dir), where);
  const panel_entry* e = panel_at(panel.cursor_index);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "DEEP");
  EXPECT_STREQ(look_for_name, "de?p.d*");
}

TEST_F(DialogsTest, LookForAFileThatIsNotThere) {
  dir.file("top.txt", 1);
  show_files();
  const std::string where = panel.current_dir;
  std::strcpy(look_for_name, "none.xyz");
  dialog_script::start({{"none.xyz", press(key_enter)}, {"Not Found", press(key_enter)}});
  EXPECT_EQ(look_for_file_dialog(), -1);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(std::string(panel.current_dir), where);
  EXPECT_FALSE(box_slot_used(4));
}

}  // namespace

namespace {

TEST_F(DialogsTest, AKeyStopsTheSearch) {
  dir.file("top.txt", 1);
  show_files();
  std::strcpy(look_for_name, "none.xyz");
  // Both keys are queued at once: the dialog takes Enter and starts the search, which then finds x
  // waiting.
  dialog_script::start({{"none.xyz", [] {
                           queue_key(key_enter);
                           queue_key('x');  // typed while the search runs
                         }}});
  EXPECT_EQ(look_for_file_dialog(), -1);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(queued_events(), 0u);  // the key that stopped it is not left for the panel
  EXPECT_FALSE(box_slot_used(4));
  EXPECT_EQ(screen_text().find("Not Found"), std::string::npos);
}

TEST_F(DialogsTest, LookForAFileDoesNotFollowLinks) {
  shell_test::temp_dir elsewhere;
  std::FILE* f = std::fopen(elsewhere.path("far.zzz").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  dir.dir("inside");
  // If links were followed, this one would lead to far.zzz and the search would report it; Not
  // Found shows that it was passed over.
  ASSERT_EQ(symlink(elsewhere.host.c_str(), dir.path("inside/away").c_str()), 0);
  ASSERT_EQ(symlink(dir.host.c_str(), dir.path("inside/loop").c_str()), 0);  // a loop too
  show_files();
  std::strcpy(look_for_name, "far.zzz");
  dialog_script::start({{"far.zzz", press(key_enter)}, {"Not Found", press(key_enter)}});
  EXPECT_EQ(look_for_file_dialog(), -1);
  EXPECT_TRUE(dialog_script::finished());
}

TEST_F(DialogsTest, ArchiveViewShowsThePasswordOnRow19AndKeepsItsOtherRows) {
  show_files();
  // The view is switched by hand and the screen is left as drawn for the file view, so the rows
  // saved next can be compared with themselves after the three dialogs.
  panel.view = archive_view;
  const std::string row9 = shell_test::cells(1, 23, 9), row12 = shell_test::cells(1, 23, 12);
  // The first two steps serve password_dialog, the third method_menu and the last
  // exception_dialog.
  dialog_script::start({{"Enter The Password", type("pw")},
                        {"Please Reenter", type("pw")},
                        {"Method", press(key_enter)},
                        {"Enter Extension File To Skip", press(key_enter)}});
  EXPECT_EQ(password_dialog(), 1);
  EXPECT_STREQ(settings.password, "wp");
  EXPECT_TRUE(shell_screen.archive_password_shown);
  EXPECT_EQ(shell_test::cells(1, 10, 19), " Password ");
  EXPECT_EQ(shell_test::cells(16, 18, 19), "Yes");
  EXPECT_EQ(method_menu(), 1);
  EXPECT_EQ(exception_dialog(), 1);
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(shell_test::cells(1, 23, 9), row9);
  // Row 12 shows the exception list's state in the file view, as the tests above check; in the
  // archive view it must stay as it was.
  EXPECT_EQ(shell_test::cells(1, 23, 12), row12);
}

}  // namespace
