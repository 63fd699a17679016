// The main loop's mouse and ALT actions in process: list clicks, right-button marking,
// the scroll bar's arrows and latch, key-bar labels, status box rows, the double click,
// the ALT menu held and chorded, and golden screens of the ALT menu and the Add and
// Extract dialogs compared cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/menus.h"
#include "shell_loop_fixture.h"

namespace {

using namespace loop_test;
using shell_test::cells;

// `n` copies of a UTF-8 character.
std::string times(int n, const std::string& ch) {
  // A box-drawing glyph takes several bytes in UTF-8, so the string constructor that repeats a
  // single char can't build these runs; appending whole strings keeps each glyph intact.
  std::string out;
  for (int i = 0; i < n; ++i) out += ch;
  return out;
}
// The count must not be negative: the cast to size_t would turn it into a huge length and the
// constructor would throw. This matters where the count is derived from another string's size, as
// in the extract dialog's path row.
std::string spaces(int n) { return std::string(size_t(n), ' '); }

// Takes characters only, no attributes, so two equal snapshots show that the text matches but not
// that the colours do.
std::vector<std::string> screen_rows_now() {
  std::vector<std::string> rows;
  for (int y = 0; y < 25; ++y) rows.push_back(screen_text_row(y));
  return rows;
}

// List row y holds index y - 3 while the list is unscrolled, so the click on row 6 gives index 3.
// Row 15 would be index 12, past the end, and has to fall back to the last entry: index 5 on row
// 8.
TEST_F(ShellLoopTest, LeftClicksMoveTheCursorToTheRowCappedAtTheLastEntry) {
  make_files(5);  // ".." and five files: rows 3..8
  attach_mouse();
  start_shell();
  int32_t after_first = -1;
  click(30, 6);
  // The step runs once the click queued beforehand has been handled, so it can read that click's
  // result before queueing the next one.
  run_shell({[&] {
    after_first = panel.cursor_index;
    click(30, 15);  // below the last entry
  }});
  EXPECT_EQ(after_first, 3);
  EXPECT_EQ(panel.cursor_index, 5);
  EXPECT_EQ(panel.cursor_row, 8);
  EXPECT_EQ(screen_attr(30, 8), cursor_attr_other);
  // The first clicked row must be back in the plain file colour, which shows that the cursor bar
  // was removed from it when the cursor moved on.
  EXPECT_EQ(screen_attr(30, 6), row_attr_file);
}

// A row is marked when the cursor leaves it, not when it arrives. Moving from row 5 to 6 marks
// index 2, and from 6 to 7 marks index 3. The button is released on row 7, so index 4 holds the
// cursor but stays unmarked.
TEST_F(ShellLoopTest, HoldingTheRightButtonMarksEachRowTheCursorPasses) {
  make_files(8);
  attach_mouse();
  start_shell();
  queue_mouse(30, 5, 2);  // first sample: nothing marked, the cursor comes to row 5
  queue_mouse(30, 6, 2);
  queue_mouse(30, 7, 2);
  queue_mouse(30, 7, 0);
  run_shell();
  EXPECT_EQ(panel.selected_count, 2u);
  EXPECT_TRUE(entry_selected(panel.entries[2]));
  EXPECT_TRUE(entry_selected(panel.entries[3]));
  EXPECT_FALSE(entry_selected(panel.entries[4]));
  EXPECT_EQ(panel.cursor_index, 4);
}

// Two clicks on the down arrow and one on the up arrow leave the cursor at index 1. The held press
// then has to bring it to 4. Had the last pressed sample, above the thumb, turned the direction
// round, the total would come out lower.
TEST_F(ShellLoopTest, ScrollArrowsStepAndTheTrackLatchesItsDirection) {
  make_files(40);
  attach_mouse();
  start_shell();
  int32_t after_arrows = -1;
  click(67, 20);  // ↓
  click(67, 20);
  click(67, 3);   // ↑
  run_shell({[&] {
    after_arrows = panel.cursor_index;
    // Pressed below the thumb: down on every sample, also after moving above it.
    queue_mouse(67, 12, 1);
    queue_mouse(67, 12, 1);
    queue_mouse(67, 12, 1);
    // Row 4 is the first track cell under the up arrow on row 3, so this sample tests the track's
    // latch and not the arrow.
    queue_mouse(67, 3 + 1, 1);
    queue_mouse(67, 3 + 1, 0);
  }});
  EXPECT_EQ(after_arrows, 1);
  EXPECT_EQ(panel.cursor_index, 4);
  // The direction latch must not outlive the press: the sample with no button down resets it to
  // zero.
  EXPECT_EQ(shell_loop_state.scroll_repeat, 0);
}

TEST_F(ShellLoopTest, KeyBarLabelsRunTheirKeys) {
  make_files(2);
  attach_mouse();
  start_shell();
  std::string menu_title;
  click(46, 24);  // "Volumes" (F7)
  run_shell({[&] {
               // The title has to be read before Escape is queued, because the key closes the
               // menu. Columns 27 to 33 are exactly the seven letters of the word.
               menu_title = cells(27, 33, 6);
               queue_key(key_escape);
             },
             [] { click(72, 24); }});  // "Exit" (F10): typed by the click, read next
  EXPECT_EQ(menu_title, "Volumes");
  EXPECT_FALSE(shell_loop_state.running) << "the shell ended on the click, asking for nothing more";
}

// The same cell is clicked in both views. In the file view it opens the Volumes menu; in the
// archive view the screen text must be identical before and after.
TEST_F(ShellLoopTest, StatusBoxRowsOpenTheirMenusInTheFileViewOnly) {
  make_files(1);
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"TOP.TXT"})));
  attach_mouse();
  start_shell();
  std::string file_view_menu;
  std::vector<std::string> before_click, after_click;
  click(5, 13);  // " Volumes"
  run_shell({[&] {
               file_view_menu = cells(27, 33, 6);
               queue_key(key_escape);
             },
             [] {
               // One Down is enough because the archive sorts ahead of F00.TXT, directly below
               // "..". A fixture file with an earlier name would break this step.
               queue_extended(scan_down);  // ARC.TAQ
               queue_key(key_enter);
             },
             [&] {
               before_click = screen_rows_now();
               click(5, 13);  // the archive view's "Dictionary" row: nothing
             },
             [&] { after_click = screen_rows_now(); }});
  EXPECT_EQ(file_view_menu, "Volumes");
  EXPECT_EQ(after_click, before_click);
}

TEST_F(ShellLoopTest, DoubleClickEntersTheCursorRowOnly) {
  make_files(3);
  mkdir((dir.host() + "/SUB").c_str(), 0755);
  attach_mouse();
  start_shell();
  // Copied into a string of its own, since the panel's directory changes when SUB is entered at
  // the end.
  const std::string start_dir = panel.current_dir;
  std::string after_other_row, after_slow;
  click(30, 5);  // F00.TXT
  run_shell({[&] {
               fake_ticks += 3;
               click(30, 4);  // soon after, on SUB: the cursor moves, nothing is entered
             },
             [&] {
               after_other_row = panel.current_dir;
               EXPECT_EQ(cursor_name(), "SUB");
               // A gap of 20 ticks keeps this click from pairing with the previous one, so it
               // starts a fresh pair on SUB.
               fake_ticks += 20;
               click(30, 4);
             },
             [&] {
               fake_ticks += 6;  // six ticks later: not a double click
               click(30, 4);
             },
             [&] {
               after_slow = panel.current_dir;
               // Waits again so that the next click counts as a first click; otherwise the
               // five-tick pair would be mixed up with the failed six-tick one.
               fake_ticks += 20;
               click(30, 4);
             },
             [&] {
               fake_ticks += 5;  // five ticks later: a double click on the cursor row
               click(30, 4);
             }});
  EXPECT_EQ(after_other_row, start_dir);
  EXPECT_EQ(after_slow, start_dir);
  EXPECT_EQ(std::string(panel.current_dir), start_dir + "\\SUB");
}

// The menu opens on the change from released to held, not on the held state itself. After a choice
// it must stay closed until ALT has gone up and down again, so the steps release ALT before
// holding it a second time.
TEST_F(ShellLoopTest, AltHeldOpensTheAltMenuOnceAndReleasingClosesIt) {
  make_files(20);
  start_shell();
  const std::vector<std::string> panel_rows = screen_rows_now();
  std::string title, chosen_row;
  std::vector<std::string> after_choice, after_release, after_second_hold;
  queue_shift(shift_flag_alt);
  run_shell({[&] {
               title = cells(9, 24, 12);
               queue_key(key_enter);  // chooses "Set comment file" while ALT stays held
             },
             [] { queue_key(key_escape); },  // closes the comment dialog
             [&] {
               after_choice = screen_rows_now();  // not opened again while held
               queue_shift(0);
             },
             [&] {
               after_release = screen_rows_now();
               queue_shift(shift_flag_alt);
             },
             [&] {
               // Reading the first entry's row proves that the menu did open on the second hold;
               // without it, the unchanged screen at the end could also mean that nothing had
               // happened.
               chosen_row = cells(3, 32, 13);
               queue_shift(0);  // released without a key: closes, runs nothing
             },
             [&] { after_second_hold = screen_rows_now(); }});
  EXPECT_EQ(title, " ALT - Commands ");
  EXPECT_EQ(after_choice, panel_rows);
  EXPECT_EQ(after_release, panel_rows);
  EXPECT_EQ(chosen_row, "  Set comment file     ALT-C  ");
  EXPECT_EQ(after_second_hold, panel_rows);
}

// The chord reaches the Volumes menu directly, with no Enter needed, and the title appears in the
// same cells as when F7 opens it.
TEST_F(ShellLoopTest, AnAltChordChoosesItsEntryAtOnce) {
  make_files(2);
  start_shell();
  std::string menu_title;
  queue_alt_letter('v');
  run_shell({[&] {
    menu_title = cells(27, 33, 6);
    queue_key(key_escape);
  }});
  EXPECT_EQ(menu_title, "Volumes");
}

// The region is 33 cells wide, columns 2 to 34: 32 for the box and one for the shadow on its
// right. Each text row and its attribute row must both come to that width.
TEST_F(ShellLoopTest, GoldenAltMenu) {
  make_files(20);
  start_shell();
  // Guards against a silent pass: if the step never ran, its comparison would never run either.
  bool seen = false;
  queue_shift(shift_flag_alt);
  run_shell({[&] {
    seen = true;
    golden_region g;
    g.x = 2;
    g.y = 12;
    // Rows 12..22 are the menu box; column 34 and row 23 its shadow over the panel.
    g.text = {"╔" + times(6, "─") + " ALT - Commands " + times(8, "─") + "╗ "};
    // The labels come from the menu table itself, so a reworded entry needs no change here as long
    // as it stays 26 characters wide: 1 + 2 + 26 + 2 + 1 + 1 = 33. The ninth entry lies on row 21,
    // where the panel's separator line shows in the shadow column.
    for (int i = 0; i < 9; ++i)
      g.text.push_back("║  " + std::string(main_menu_items[alt_menu_first + i]) + "  ║" + (i == 8 ? "─" : " "));
    g.text.push_back("╚[*]" + times(27, "═") + "╝ ");
    // The shadow changes colours but keeps the characters beneath, so parts of the drive bar and
    // the bottom border remain readable here.
    g.text.push_back(" C ]" + times(29, "═"));
    // The last cell keeps the panel's normal colour, because the shadow starts one row below the
    // top of the box.
    g.attrs = {"FFFFFFF" + std::string(16, 'T') + "FFFFFFFFFW"};
    g.attrs.push_back("F" + std::string(30, 'H') + "Fs");
    for (int i = 1; i < 9; ++i) g.attrs.push_back("F" + std::string(30, 'I') + "Fs");
    g.attrs.push_back(std::string(32, 'F') + "i");
    // The shadow also starts one column in from the left edge, so column 2 keeps the unshaded
    // drive bar colour.
    g.attrs.push_back("Bccc" + std::string(29, 's'));
    // Under the shadow: list rows and the separator (0x8F), the info line (0x8E) on row
    // 22, the drive bar (0x8B) and the bottom border (0x8F) on row 23.
    g.legend = {{'F', 0x7B}, {'T', 0x70}, {'H', 0x9E}, {'I', 0x7F}, {'W', 0x8F},
                {'B', 0x8B}, {'s', 0x07}, {'c', 0x03}, {'i', 0x06}};
    expect_region(g);
    // Releasing ALT closes the menu, so this has to come after the comparison.
    queue_shift(0);
  }});
  EXPECT_TRUE(seen);
}

TEST_F(ShellLoopTest, GoldenAddDialog) {
  make_files(3);
  start_shell();
  queue_extended(scan_down);  // F00.TXT, nothing selected: the proposal is "F00.taq"
  queue_extended(scan_f2);
  bool seen = false;
  run_shell({[&] {
    seen = true;
    golden_region g;
    g.x = 2;
    g.y = 6;
    const std::string ok_face = spaces(5) + "Ok" + spaces(5), cancel_face = spaces(3) + "Cancel" + spaces(3);
    // Rows are 75 cells wide, for example 1 + 28 + 16 + 29 + 1 in the title row. Each button's
    // shadow is a lower half block to its right and a row of upper half blocks below, shifted one
    // column right.
    g.text = {
        "╔" + times(28, "─") + " Add To Archive " + times(29, "─") + "╗",
        "║" + spaces(73) + "║",
        "║ F00.taq" + spaces(65) + "║",
        "║" + spaces(73) + "║",
        "║  " + ok_face + "▄" + spaces(13) + "[ ] " + " Move Files " + spaces(15) + cancel_face + "▄ ║",
        "║   " + times(12, "▀") + spaces(45) + times(12, "▀") + " ║",
        "╚" + times(73, "═") + "╝",
    };
    g.attrs = {
        std::string(29, 'F') + std::string(16, 'T') + std::string(30, 'F'),
        "F" + std::string(73, 'G') + "F",
        "FG" + std::string(70, 'L') + "GGF",
        "F" + std::string(73, 'G') + "F",
        "FGG" + std::string(5, 'f') + "ll" + std::string(5, 'f') + "S" + std::string(13, 'G') +
            "YmYG" + std::string(12, 'G') + std::string(15, 'G') + "nnnCCCCCCnnnSGF",
        "FGGG" + std::string(12, 'S') + std::string(45, 'G') + std::string(12, 'S') + "GF",
        std::string(75, 'F'),
    };
    // F and G share one colour; the separate letters only keep frame and interior apart for the
    // reader. The button in focus is OK, drawn in different colours from Cancel.
    g.legend = {{'F', 0x7F}, {'T', 0x7E}, {'G', 0x7F}, {'L', 0x8F}, {'f', 0xFF}, {'l', 0xF1},
                {'S', 0x78}, {'Y', 0x7E}, {'m', 0x7B}, {'n', 0x00}, {'C', 0x0E}};
    expect_region(g);
    queue_key(key_escape);
  }});
  EXPECT_TRUE(seen);
}

TEST_F(ShellLoopTest, GoldenExtractDialog) {
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"TOP.TXT"})));
  start_shell();
  // The target depends on where the test runs, so the expected row is padded to 73 cells after it.
  // A longer path would make the padding count negative.
  const std::string target = dos_current_dir_slash();
  queue_extended(scan_down);  // ARC.TAQ
  bool seen = false;
  // Enter gets a step of its own so that the archive is open before the next step moves the cursor
  // and presses F4 inside it.
  run_shell({[] { queue_key(key_enter); },
             [] {
               queue_extended(scan_down);  // TOP.TXT
               queue_extended(scan_f4);
             },
             [&] {
               seen = true;
               golden_region g;
               g.x = 2;
               g.y = 6;
               const std::string ok_face = spaces(5) + "Ok" + spaces(5);
               const std::string cancel_face = spaces(3) + "Cancel" + spaces(3);
               // One cell wider than the add dialog, at 76. The button row adds up as 3 + 12 + 1 +
               // 8 + 4 + 21 + 11 + 12 + 4, so a change to the check box label must be balanced in
               // the blanks after it and in the attributes.
               g.text = {
                   "╔" + times(27, "─") + " Extract Files To " + times(29, "─") + "╗",
                   "║" + spaces(74) + "║",
                   "║ " + target + spaces(73 - int(target.size())) + "║",
                   "║" + spaces(74) + "║",
                   "║  " + ok_face + "▄" + spaces(8) + "[ ] " + "Xtract with PathNames" + spaces(11) +
                       cancel_face + "▄  ║",
                   "║   " + times(12, "▀") + spaces(45) + times(12, "▀") + "  ║",
                   "╚[*]" + times(71, "═") + "╝",
               };
               g.attrs = {
                   std::string(28, 'F') + std::string(18, 'T') + std::string(30, 'F'),
                   "F" + std::string(74, 'G') + "F",
                   "FG" + std::string(71, 'L') + "GGF",
                   "F" + std::string(74, 'G') + "F",
                   "FGG" + std::string(5, 'f') + "ll" + std::string(5, 'f') + "S" + std::string(8, 'G') +
                       "YmYG" + std::string(21, 'G') + std::string(11, 'G') + "nnnCCCCCCnnnSGGF",
                   "FGGG" + std::string(12, 'S') + std::string(45, 'G') + std::string(12, 'S') + "GGF",
                   std::string(76, 'F'),
               };
               g.legend = {{'F', 0x7F}, {'T', 0x7E}, {'G', 0x7F}, {'L', 0x8F}, {'f', 0xFF},
                           {'l', 0xF1}, {'S', 0x78}, {'Y', 0x7E}, {'m', 0x7B}, {'n', 0x00},
                           {'C', 0x0E}};
               expect_region(g);
               queue_key(key_escape);
             }});
  EXPECT_TRUE(seen);
}

}  // namespace
