// The main loop's keys in process: movement, selection, the quick search, Enter on
// directories, files and archives, the keys that end the shell, the function keys and
// the ALT menu, each driven through the platform's key queue and read back from the cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/dialogs.h"
#include "shell_loop_fixture.h"

namespace {

using namespace loop_test;
using shell_test::cells;

struct movement_case {
  const char* name;
  std::vector<uint8_t> scans;  // extended keys, in order
  int32_t expected;            // cursor index afterwards (-1: the last entry)
};

// run_shell gets no steps here: the loop takes the queued keys and ends at the first wait for
// more, which leaves the panel as the last key left it.
TEST_F(ShellLoopTest, MovementKeysPutTheCursorWhereTheKeyMapSays) {
  make_files(40);  // ".." and 40 files: indexes 0..40
  // A page is 17 entries, so from index 0 PgDn gives 17, then 34. A third one would reach 51 and
  // stops at the last entry, index 40.
  const movement_case cases[] = {
      {"Down twice", {scan_down, scan_down}, 2},
      {"Up at the top stays", {scan_up}, 0},
      {"Down then Up", {scan_down, scan_down, scan_up}, 1},
      {"PgDn", {scan_page_down}, 17},
      {"PgDn twice", {scan_page_down, scan_page_down}, 34},
      {"PgDn three times stops at the last", {scan_page_down, scan_page_down, scan_page_down}, -1},
      {"PgDn then PgUp", {scan_page_down, scan_page_down, scan_page_up}, 17},
      {"End", {scan_end}, -1},
      {"Right", {scan_right}, -1},
      {"Ctrl+PgDn", {scan_ctrl_page_down}, -1},
      {"End then Home", {scan_end, scan_home}, 0},
      {"End then Left", {scan_end, scan_left}, 0},
      {"End then Ctrl+PgUp", {scan_end, scan_ctrl_page_up}, 0},
  };
  for (const movement_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The panel is shown afresh for each case, so every key sequence counts from index 0.
    start_shell();
    shell_loop_reset();
    for (uint8_t scan : c.scans) queue_extended(scan);
    run_shell();
    const int32_t expected = c.expected < 0 ? panel.last_index : c.expected;
    EXPECT_EQ(panel.cursor_index, expected);
    // The list begins on screen row 3, so the cursor's index is the top index plus its distance
    // from that row. After two Downs from the top this is 0 + 5 - 3 = 2. A key that scrolls must
    // keep the three values in step.
    EXPECT_EQ(panel.cursor_index, panel.top_index + panel.cursor_row - 3);
    // The cursor row is the highlighted one.
    EXPECT_EQ(screen_attr(30, panel.cursor_row), cursor_attr_other);
  }
}

TEST_F(ShellLoopTest, SpaceMarksAndMovesDownStarInvertsWithoutTheParent) {
  make_files(5);
  start_shell();
  queue_extended(scan_down);  // F00.TXT
  queue_key(' ');             // marks F00, cursor to F01
  run_shell();
  EXPECT_EQ(panel.selected_count, 1u);
  EXPECT_EQ(panel.selected_bytes, 10u);
  EXPECT_EQ(cursor_name(), "F01.TXT");
  // F00.TXT is entry 1, under ".." on row 3, so it stands on row 4. The cursor has moved on, which
  // leaves the row in the plain colour of a marked entry.
  EXPECT_EQ(screen_attr(30, 4), row_attr_selected);
  EXPECT_EQ(cells(1, 34, 22), "  1 item(s), total        10 bytes");

  // The first run ended because its input ran out. Resetting the loop state lets a second run go
  // on with the same panel, its mark on F00.TXT and its cursor on F01.TXT.
  shell_loop_reset();
  queue_key('*');
  run_shell();
  EXPECT_EQ(panel.selected_count, 4u);  // F01..F04; ".." is never selected, F00 unmarked
  EXPECT_FALSE(entry_selected(panel.entries[0]));
  EXPECT_FALSE(entry_selected(panel.entries[1]));
  EXPECT_TRUE(entry_selected(panel.entries[2]));
}

TEST_F(ShellLoopTest, InsertHeldMarksEntryAfterEntry) {
  make_files(5);
  start_shell();
  queue_extended(scan_down);
  // Queued from a step, all three keys are waiting when the loop reads again, as with a key held
  // down. The marks fall on entries 1, 2 and 3, and the cursor ends on entry 4, F03.TXT.
  run_shell({[] {
    for (int i = 0; i < 3; ++i) queue_extended(scan_insert);
  }});
  EXPECT_EQ(panel.selected_count, 3u);
  EXPECT_EQ(cursor_name(), "F03.TXT");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(entry_selected(panel.entries[size_t(i)])) << i;
}

struct ending_case {
  const char* name;
  std::function<void()> queue;
};

TEST_F(ShellLoopTest, EscF10CtrlCAndTheExitEntryEndTheShell) {
  make_files(3);
  const ending_case cases[] = {
      {"Esc", [] { queue_key(key_escape); }},
      {"F10", [] { queue_extended(scan_f10); }},
      {"Ctrl+C", [] { queue_key(3); }},
  };
  for (const ending_case& c : cases) {
    SCOPED_TRACE(c.name);
    start_shell();
    c.queue();
    queue_extended(scan_down);  // never read: the shell ended on the key before it
    // The script is left empty and shell_loop is called directly rather than through run_shell, so
    // that its return value can be checked: false means the shell is not to be run again.
    script = step_script{};
    input_set_source(&script_source);
    EXPECT_FALSE(shell_loop());
    EXPECT_FALSE(shell_loop_state.running);
    // The one event left is the Down queued behind the ending key. Together with the cursor still
    // at index 0 it shows that the loop stopped reading at once.
    EXPECT_EQ(queued_events(), 1u);
    EXPECT_EQ(panel.cursor_index, 0);
    // Throws away the unread Down, which would otherwise be the first key of the next case.
    input_reset();
  }
  start_shell();
  // The Exit entry takes another way out: it clears the running flag without any key and without
  // the loop being entered.
  menu_command(17);
  EXPECT_FALSE(shell_loop_state.running);
}

TEST_F(ShellLoopTest, LowerCaseLettersAndDigitsSearchCapitalsDoNothing) {
  make_files(30);
  dir.write("7UP.DOC", std::vector<uint8_t>(3, 'x'));
  start_shell();
  std::string search_label, after_capital;
  queue_key('f');
  run_shell({[&] {
               // The label is read while the search line is still open. The 2 then extends the
               // pattern to "f2", whose first match among F00 to F29 is F20.TXT, and Enter closes
               // the line.
               search_label = cells(5, 21, 21);
               queue_text("2");
               queue_key(key_enter);
             },
             [&] {
               EXPECT_EQ(cursor_name(), "F20.TXT");
               // Closing the search line must bring back the border it covered on row 21.
               EXPECT_EQ(cells(5, 24, 21), "───────────────────┴");
               queue_key('F');  // a capital: no search line, the cursor stays
             },
             [&] { after_capital = cells(5, 21, 21); },
             [] { queue_key('7'); },
             [] { queue_key(key_enter); }});
  EXPECT_EQ(search_label, " Look For A File ");
  EXPECT_EQ(after_capital, "─────────────────");
  EXPECT_EQ(cursor_name(), "7UP.DOC");
}

TEST_F(ShellLoopTest, EnterGoesIntoADirectoryAndDotDotComesBackOntoIt) {
  make_files(2);
  mkdir((dir.host() + "/SUB").c_str(), 0755);
  dir.write("SUB/INNER.TXT", {'a'});
  start_shell();
  // Copied into a string, since panel.current_dir changes when the shell enters SUB.
  const std::string start_dir = panel.current_dir;
  queue_extended(scan_down);  // SUB sorts after ".." and before the files
  queue_key(key_enter);
  std::string inside_dir, inside_first;
  run_shell({[&] {
    inside_dir = panel.current_dir;
    // Row 3 is the first row of the list, so this is the parent entry with its directory mark,
    // read while the shell is inside SUB.
    inside_first = cells(25, 48, 3);
    queue_key(key_enter);  // the cursor is on ".." again
  }});
  EXPECT_EQ(inside_dir, start_dir + "\\SUB");
  EXPECT_EQ(inside_first, "..           │►UP──DIR◄│");
  EXPECT_EQ(std::string(panel.current_dir), start_dir);
  EXPECT_EQ(cursor_name(), "SUB");
  // The path field is 28 columns wide, 50 to 77. A longer path is compared by its first 28
  // characters only, as the length of the temporary directory's name is not fixed.
  EXPECT_EQ(cells(50, 77, 22).substr(0, start_dir.size()), start_dir.substr(0, 28));
}

TEST_F(ShellLoopTest, EnterOnAFileThatIsNoArchiveDoesNothingAndLeavesItClosed) {
  make_files(2);
  start_shell();
  queue_extended(scan_down);
  std::vector<std::string> rows_before, rows_after;
  run_shell({[&] {
               // Taken in a step, not before the run, so that the Down is already drawn and the
               // two pictures can differ only by what Enter does.
               for (int y = 0; y < 25; ++y) rows_before.push_back(screen_text_row(y));
               queue_key(key_enter);
             },
             [&] {
               for (int y = 0; y < 25; ++y) rows_after.push_back(screen_text_row(y));
             }});
  EXPECT_EQ(rows_after, rows_before);
  EXPECT_EQ(panel.view, file_view);
  // A file of -1 means that no archive is open, so the attempt to open F00.TXT left nothing
  // behind.
  EXPECT_EQ(archive_state.file, -1);
  EXPECT_EQ(cursor_name(), "F00.TXT");
}

TEST_F(ShellLoopTest, EnterOpensAnArchiveItsDirectoriesAndReturnLeavesOntoTheArchive) {
  make_files(1);
  // The archive holds only files; the directories DOCS and DOCS\DEEP appear in the panel because
  // of the paths in the names.
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named(
                           {"TOP.TXT", "DOCS\\A.TXT", "DOCS\\DEEP\\B.TXT"})));
  start_shell();
  // A fatal check, since every later step presses keys on the belief that the cursor stands on the
  // archive.
  ASSERT_GE(index_of("ARC.TAQ"), 0);
  queue_key('a');
  std::string top_first, docs_path, deep_path, back_path;
  run_shell({[] { queue_key(key_enter); },  // the quick search put the cursor on ARC.TAQ
             [] { queue_key(key_enter); },  // and Enter opens it
             [&] {
               EXPECT_EQ(panel.view, archive_view);
               top_first = cells(25, 47, 3);
               EXPECT_EQ(cells(2, 8, 4), "Archive");
               // At the top level entry 0 is "<RETURN>", so one Down reaches DOCS.
               queue_extended(scan_down);  // DOCS, the directory sorts first
               queue_key(key_enter);
             },
             [&] {
               docs_path = panel.archive_path;
               // The screen shows the directory without the backslash that archive_path keeps at
               // its end; the blank after the S proves it.
               EXPECT_EQ(cells(50, 54, 22), "DOCS ");
               queue_extended(scan_down);  // DEEP
               queue_key(key_enter);
             },
             [&] {
               deep_path = panel.archive_path;
               // No movement is needed: on entering a directory the cursor stands on its first
               // entry, "..".
               queue_key(key_enter);  // ".."
             },
             [&] {
               back_path = panel.archive_path;
               EXPECT_EQ(cursor_name(), "DEEP");
               // After going up, the cursor stands on the directory just left, so Home is needed
               // before Enter. Without it Enter would lead back into DEEP.
               queue_extended(scan_home);
               queue_key(key_enter);  // ".." to the top
             },
             [&] {
               // At the top level the path is empty, not a single backslash.
               EXPECT_EQ(std::string(panel.archive_path), "");
               EXPECT_EQ(cursor_name(), "DOCS");
               queue_extended(scan_home);
               queue_key(key_enter);  // "<RETURN>"
             }});
  EXPECT_EQ(top_first, "<RETURN>     │►UP──DIR◄");
  EXPECT_EQ(docs_path, "DOCS\\");
  EXPECT_EQ(deep_path, "DOCS\\DEEP\\");
  EXPECT_EQ(back_path, "DOCS\\");
  EXPECT_EQ(panel.view, file_view);
  EXPECT_EQ(archive_state.file, -1);
  EXPECT_EQ(cursor_name(), "ARC.TAQ");
  EXPECT_EQ(cells(1, 10, 8), " Password ");  // the file view's status box is back
}

TEST_F(ShellLoopTest, FunctionKeysOpenTheirBoxesInTheirView) {
  make_files(2);
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"TOP.TXT"})));
  start_shell();
  queue_extended(scan_down);  // ARC.TAQ sorts first among the files
  // The titles are noted inside the steps and checked after the run, because closing a box brings
  // back the screen beneath it.
  std::string volumes_title, add_title, erase_title, lock_title, extract_title;
  std::vector<std::string> before_f3, after_f3;
  auto screen_rows_now = [] {
    std::vector<std::string> rows;
    for (int y = 0; y < 25; ++y) rows.push_back(screen_text_row(y));
    return rows;
  };
  // The steps go in pairs: one queues the key, and the next runs once the box waits for input,
  // notes the title and closes the box. A box that fails to open shifts every later step, so one
  // missing box can fail several checks.
  run_shell({[&] { queue_extended(scan_f7); },
             [&] {
               volumes_title = cells(27, 33, 6);
               queue_key(key_escape);
             },
             [&] { queue_extended(scan_f2); },
             [&] {
               add_title = cells(31, 46, 6);
               queue_key(key_escape);
             },
             [&] { queue_extended(scan_delete); },
             [&] {
               erase_title = cells(15, 65, 6);
               // Tab moves from the proposed answer to "No". With a plain Enter the archive would
               // be erased, and the later steps still have to open it.
               queue_text("\t");  // "No"
               queue_key(key_enter);
             },
             [&] {
               before_f3 = screen_rows_now();
               // This key has no effect in the file view, so the next step must find the very same
               // rows.
               queue_extended(scan_f3);  // nothing in the file view
             },
             [&] {
               after_f3 = screen_rows_now();
               queue_key(key_enter);  // into the archive
             },
             [&] { queue_extended(scan_f5); },
             [&] {
               // All rows are joined so that the word is found wherever the box stands.
               for (const std::string& row : screen_rows_now()) lock_title += row;
               queue_text("\t");  // "No"
               queue_key(key_enter);
             },
             [&] {
               // Moves from "<RETURN>" to TOP.TXT, so that the extract key has a file to work on.
               queue_extended(scan_down);
               queue_extended(scan_f4);
             },
             [&] {
               extract_title = cells(30, 47, 6);
               queue_key(key_escape);
             }});
  EXPECT_EQ(volumes_title, "Volumes");
  EXPECT_EQ(add_title, " Add To Archive ");
  EXPECT_NE(erase_title.find(" Please Confirm "), std::string::npos);
  EXPECT_EQ(after_f3, before_f3);
  EXPECT_NE(lock_title.find("LOCK"), std::string::npos);
  EXPECT_EQ(extract_title, " Extract Files To ");
}

}  // namespace

namespace {

using namespace loop_test;
using shell_test::cells;

std::vector<std::string> rows_now() {
  std::vector<std::string> rows;
  // Text only: a change of colour alone, such as a moved cursor bar, does not show in these rows.
  for (int y = 0; y < 25; ++y) rows.push_back(screen_text_row(y));
  return rows;
}

TEST_F(ShellLoopTest, KeysThatOpenMenusDialogsAndHelp) {
  make_files(4);
  attach_mouse();
  start_shell();
  // The picture to which the panel must return, taken with the cursor at the top and nothing
  // marked.
  const std::vector<std::string> panel_rows = rows_now();
  std::string select_title, unselect_title, help_title, menu_title, volumes_title, password_title,
      about_title, look_title;
  std::vector<std::string> after_ctrl_c, after_minus;
  queue_key('+');
  run_shell({[&] {
               select_title = cells(33, 46, 8);
               // In the panel this key ends the shell, but in an input line it only cancels. The
               // pattern must stay empty, which is checked after the run.
               queue_key(key_ctrl_c);  // Esc-like in an input line: cancelled
             },
             [&] {
               after_ctrl_c = rows_now();
               queue_key('-');  // nothing selected: no dialog
             },
             [&] {
               after_minus = rows_now();
               // Down and Space mark F00.TXT, and with one entry marked the minus key opens the
               // dialog it refused a moment ago.
               queue_extended(scan_down);
               queue_key(' ');
               queue_key('-');
             },
             [&] {
               unselect_title = cells(32, 47, 8);
               queue_key(key_escape);
             },
             [] { queue_extended(scan_f1); },
             [&] {
               help_title = cells(37, 40, 1);
               queue_key(key_escape);
             },
             [] { queue_extended(scan_f9); },
             [&] {
               menu_title = cells(34, 43, 2);
               // The menu opens on its first entry, so six Downs reach the seventh, entry 6 for
               // menu_command.
               for (int i = 0; i < 6; ++i) queue_extended(scan_down);
               queue_key(key_enter);  // "Set volume              F7"
             },
             [&] {
               volumes_title = cells(27, 33, 6);
               queue_key(key_escape);
             },
             [] { click(5, 8); },  // the status box's " Password " row
             [&] {
               // The whole row is kept and searched later, so the test does not depend on the
               // column where the box begins.
               password_title = screen_text_row(8);
               queue_key(key_escape);
             },
             [] { click(10, 3); },  // the credit lines
             [&] {
               about_title = cells(37, 41, 3);
               queue_key(key_enter);
             },
             [] { queue_alt_letter('f'); },
             [&] {
               // This search box stands on row 8, unlike the line on row 21 that a plain letter
               // opens.
               look_title = cells(32, 48, 8);
               queue_key(key_escape);
             }});
  EXPECT_EQ(select_title, " Select Items ");
  EXPECT_EQ(after_ctrl_c, panel_rows);
  EXPECT_EQ(panel.select_pattern[0], '\0');
  EXPECT_EQ(after_minus, panel_rows);
  EXPECT_EQ(unselect_title, " UnSelect Items ");
  EXPECT_EQ(help_title, "Help");
  EXPECT_EQ(menu_title, " TAQ MENU ");
  EXPECT_EQ(volumes_title, "Volumes");
  EXPECT_NE(password_title.find(" Enter The Password "), std::string::npos) << password_title;
  EXPECT_EQ(about_title, "About");
  EXPECT_EQ(look_title, " Look For A File ");
}

TEST_F(ShellLoopTest, AddShowsTheNewArchiveUnderTheCursor) {
  // F2 on the marked files: the proposed name accepted, the summary's key pressed; the
  // file view is read again with the cursor on the new archive.
  make_files(3);
  start_shell();
  // With ".." and three files the last index is 3. The archive makes it 4, which also shows that
  // adding leaves the source files in the directory.
  const int32_t before = panel.last_index;
  run_shell({[] { queue_key('*'); },  // every file marked
             [] { queue_extended(scan_f2); },
             [] { queue_key(key_enter); },  // the proposed archive name
             [] { queue_key(key_enter); },  // the summary's key
             [] { queue_key(key_escape); }});
  EXPECT_EQ(panel.last_index, before + 1);
  // The name is the one the program proposed, so the test reads it from the cursor and fixes only
  // its extension.
  const std::string archive = cursor_name();
  // Fatal, because size() - 4 on a shorter name would wrap round and make substr throw.
  ASSERT_GE(archive.size(), 4u);
  EXPECT_EQ(archive.substr(archive.size() - 4), ".TAQ");
  EXPECT_TRUE(dos_exists((dir.dos() + "\\" + archive).c_str()));
}

}  // namespace

namespace {

using namespace loop_test;
using shell_test::cells;

// The whole screen as text, for finding a box's title wherever it stands.
std::string screen_text() {
  std::string all;
  for (int y = 0; y < 25; ++y) all += screen_text_row(y) + "\n";
  return all;
}

// The index is the one given to menu_command. Entries 12, 15 and 17 show no title in either view,
// so the test checks their effects one by one.
struct menu_entry_case {
  int index;
  const char* file_view_box;     // a title the entry shows in the file view ("" for none)
  const char* archive_view_box;  // the same in the archive view ("" for none)
};

// Each of the 18 entries of the " TAQ MENU ", run by menu_command in both views: the box
// it opens (closed again with Esc), or nothing where the entry belongs to the other view.
TEST_F(ShellLoopTest, EveryMenuEntryRunsItsCommandInItsView) {
  make_files(2);
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"TOP.TXT"})));
  // Entry 15 writes the setup file here. Inside the listed directory its taq folder would become
  // another entry of the panel and could take the place of ARC.TAQ under the cursor.
  test_archive::temp_dir config_dir;  // outside the listed directory
  const std::string config = config_dir.host();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const menu_entry_case cases[] = {
      {0, "Help", "Help"},
      {1, " Add To Archive ", ""},
      {2, "", " Testing "},
      {3, "", " Extract Files To "},
      {4, "", "LOCK the archive"},
      {5, " Move Files To Archive ", ""},
      {6, "Volumes", "Volumes"},
      {7, " Please Confirm ", " Please Confirm "},
      {8, " Enter Commentary File ", ""},
      {9, " Disks ", ""},
      {10, " Enter Extension File To Skip ", ""},
      {11, " Look For A File ", " Look For A File "},
      {12, "", ""},  // the log switch: no box (checked below)
      {13, " Method ", ""},
      {14, " Enter The Password ", " Enter The Password "},
      {15, "", ""},  // save setup: a 200 ms box (checked below)
      {16, "Volumes", "Volumes"},
      {17, "", ""},  // exit (checked below)
  };
  // The number doubles as the expected panel.view: 0 for the file view, 1 for the archive view.
  for (int view = 0; view < 2; ++view) {
    for (const menu_entry_case& c : cases) {
      SCOPED_TRACE("entry " + std::to_string(c.index) + (view ? " in the archive view" : " in the file view"));
      start_shell();
      queue_extended(scan_down);  // ARC.TAQ, the first file
      if (view == 1) queue_key(key_enter);
      // TOP.TXT once the archive view waits for a key: typed ahead, the key would meet
      // the poll of the archive's loading and ask whether to stop it.
      std::vector<std::function<void()>> into_archive = {[] { queue_extended(scan_down); }};
      run_shell(view == 1 ? into_archive : std::vector<std::function<void()>>{});  // ends as the input runs out
      // The run above ended by running out of input, which clears the flag. Set again, it can show
      // that entry 17 alone clears it.
      shell_loop_state.running = true;
      ASSERT_EQ(panel.view, view);
      const std::string before = screen_text();
      std::string shown;
      // These steps answer the reads made by the box that menu_command opens. The first notes the
      // screen and presses Esc. If no box waits for input neither step runs, and shown stays
      // empty.
      script.steps = {[&] {
                        shown = screen_text();
                        queue_key(key_escape);
                      },
                      [] { queue_key(key_escape); }};  // a second box (the test's summary)
      script.next = 0;
      input_set_source(&script_source);  // the input is open again after run_shell ran it out
      // Called directly, without the loop, so the command returns here once its box is closed.
      menu_command(c.index);
      const char* expected = view ? c.archive_view_box : c.file_view_box;
      if (expected[0]) {
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
      } else if (c.index != 15 && !(c.index == 12 && view == 0)) {
        // An entry of the other view must neither wait for input nor change a single row. Entry 15
        // and, in the file view, entry 12 are left out because they do act, although they show no
        // title.
        EXPECT_EQ(shown, "");
        EXPECT_EQ(screen_text(), before);
      }
      EXPECT_EQ(shell_loop_state.running, c.index != 17);
      if (c.index == 12) {
        // The switch works in the file view only, so after entry 12 the log is on exactly when
        // view is 0.
        EXPECT_EQ(settings.log_enabled != 0, view == 0);
      }
      // Switched off again, because the pass through the archive view expects to find the log
      // still off after entry 12.
      if (c.index == 12 && settings.log_enabled) toggle_log(true);
      // The same clean-up as in TearDown, needed here because 18 entries in two views make 36 runs
      // within one test.
      input_set_source(nullptr);
      input_test_mode();
      catalogue_reset();
    }
  }
  EXPECT_TRUE(std::filesystem::exists(config + "/taq/TAQ_.cfg"));  // entry 15 saved it
  // Either case of the name is accepted on the host, where the two would be different files.
  EXPECT_TRUE(std::filesystem::exists(dir.host() + "/ZEV_.LOG") || std::filesystem::exists(dir.host() + "/zev_.log"));
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

namespace {

using namespace loop_test;

struct function_key_case {
  uint8_t scan;
  const char* box;  // title shown in the file view, "" for none
};

// The keys with an empty title must leave the screen unchanged. The others must show their box,
// wherever it stands.
TEST_F(ShellLoopTest, EveryFunctionKeyOfTheFileView) {
  make_files(2);
  const function_key_case cases[] = {
      {scan_f1, "Help"}, {scan_f2, " Add To Archive "}, {scan_f3, ""}, {scan_f4, ""},
      {scan_f5, ""}, {scan_f6, " Move Files To Archive "}, {scan_f7, "Volumes"},
      {scan_f8, " Please Confirm "}, {scan_delete, " Please Confirm "}, {scan_f9, " TAQ MENU "},
  };
  for (const function_key_case& c : cases) {
    SCOPED_TRACE(c.box);
    start_shell();
    queue_extended(scan_down);
    std::string before, shown;
    std::vector<std::function<void()>> steps = {[&] {
                                                  // Taken once the Down is drawn, so that only the
                                                  // function key can make a difference.
                                                  before = screen_text();
                                                  queue_extended(c.scan);
                                                },
                                                [&] {
                                                  shown = screen_text();
                                                  queue_key(key_escape);  // closes the box, or ends the shell
                                                }};
    // Where a box opened, Esc closes it and the loop must wait once more; run_shell reports an
    // error if this third step never runs. Without a box Esc ends the shell, and a third step
    // would fail for that reason.
    if (c.box[0]) steps.push_back([] {});  // back in the loop after the box
    run_shell(steps);
    if (c.box[0])
      EXPECT_NE(shown.find(c.box), std::string::npos) << shown;
    else
      EXPECT_EQ(shown, before);
    input_set_source(nullptr);
    input_test_mode();
  }
}

TEST_F(ShellLoopTest, EnterOnAFileOfTheArchiveViewExtractsIt) {
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"TOP.TXT"})));
  start_shell();
  queue_extended(scan_down);
  std::string shown;
  run_shell({[] { queue_key(key_enter); },
             [] {
               queue_extended(scan_down);  // TOP.TXT
               queue_key(key_enter);
             },
             [&] {
               shown = screen_text();
               queue_key(key_escape);
             }});
  EXPECT_NE(shown.find(" Extract Files To "), std::string::npos) << shown;
  // Esc closed only the extract box; the shell then ended because its steps ran out, with the
  // archive still shown.
  EXPECT_EQ(panel.view, archive_view);  // still in the archive afterwards
}

}  // namespace

namespace {

using namespace loop_test;

// In the panel the same key ends the shell. Here the second step can run only if the loop is still
// waiting for input after the menu has closed, and run_shell checks that it ran.
TEST_F(ShellLoopTest, CtrlCLeavesAMenuAsEscDoesAndTheShellGoesOn) {
  make_files(2);
  start_shell();
  const std::string panel_screen = screen_text();
  std::string in_menu, after_menu;
  queue_extended(scan_f9);
  run_shell({[&] {
               in_menu = screen_text();
               queue_key(key_ctrl_c);
             },
             [&] { after_menu = screen_text(); }});
  EXPECT_NE(in_menu.find(" TAQ MENU "), std::string::npos) << in_menu;
  EXPECT_EQ(after_menu, panel_screen);  // closed, nothing chosen, the loop still running
}

}  // namespace

namespace {

using namespace loop_test;

TEST_F(ShellLoopTest, ADamagedArchiveSaysSoAndListsWhatCouldBeRead) {
  struct damage_case {
    const char* name;
    std::vector<uint8_t> archive;
    std::vector<std::string> listed;  // the archive view's files, after its "<RETURN>"
  };
  std::vector<test_archive::entry_spec> past_end = test_archive::named({"ONE.TXT", "TWO.TXT", "THREE.TXT"});
  // The writer takes the length given below as it stands, 287 bytes in all.
  past_end[1].raw_length = true;  // TWO.TXT claims more bytes than the file holds
  past_end[1].entry_length = 20 + 7 + 4 + 256;
  // Without THREE.TXT the false length of TWO.TXT points beyond the end of the file and not into
  // another entry. TWO.TXT itself is still listed.
  past_end.pop_back();
  std::vector<test_archive::entry_spec> bad_check = test_archive::named({"ONE.TXT", "TWO.TXT", "THREE.TXT"});
  // Reading stops at the failed check, so neither TWO.TXT nor anything after it is listed.
  bad_check[1].break_check = true;  // hides THREE.TXT too
  std::vector<uint8_t> junk = test_archive::make_archive(test_archive::named({"ONE.TXT", "TWO.TXT"}));
  // Five bytes that form no entry. Both files are still listed, yet the archive counts as damaged.
  for (char c : std::string("junk\n")) junk.push_back(static_cast<uint8_t>(c));
  const damage_case cases[] = {
      {"bytes after the last entry", junk, {"ONE.TXT", "TWO.TXT"}},
      {"an entry runs past the end of the file", test_archive::make_archive(past_end), {"ONE.TXT", "TWO.TXT"}},
      {"a damaged entry in the middle", test_archive::make_archive(bad_check), {"ONE.TXT"}},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("ARC.TAQ", c.archive);
    // Each case writes another archive under the same name, so the state of the one before is
    // dropped before the shell starts again.
    shell_test::reset_everything();
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
    start_shell();
    shell_loop_reset();
    // Fatal, because the steps press Enter on whatever stands under the cursor.
    ASSERT_TRUE(jump_to_name("ARC.TAQ", true));
    std::string box;
    run_shell({[] { queue_key(key_enter); },
               [&] {
                 // The line breaks keep a message from being matched across two rows.
                 for (const std::string& row : rows_now()) box += row + "\n";
                 queue_key(key_enter);  // Ok
               },
               [] { queue_key(key_escape); }});
    EXPECT_NE(box.find("Archive is DAMAGED"), std::string::npos) << box;
    EXPECT_NE(box.find("Only what could be read is listed"), std::string::npos) << box;
    std::vector<std::string> listed;
    // Starts at 1 to pass over "<RETURN>". The whole lists are compared, so a file too many fails
    // the test just as a missing one does.
    for (int32_t i = 1; i <= panel.last_index; ++i) {
      char name[entry_file_name_size];
      listed.push_back(entry_file_name(name, i, false));
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(ShellLoopTest, AWholeArchiveOpensWithoutADamageBox) {
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"ONE.TXT", "TWO.TXT"})));
  start_shell();
  ASSERT_TRUE(jump_to_name("ARC.TAQ", true));
  // Starts as true so that the test fails if the step that looks for the box never runs.
  bool boxed = true;
  run_shell({[] { queue_key(key_enter); },
             [&] {
               std::string all;
               for (const std::string& row : rows_now()) all += row;
               boxed = all.find("DAMAGED") != std::string::npos;
               // With no box open this Esc ends the shell itself, and the panel keeps the archive
               // view it had.
               queue_key(key_escape);
             }});
  EXPECT_FALSE(boxed);
  EXPECT_EQ(panel.view, archive_view);
}

}  // namespace
