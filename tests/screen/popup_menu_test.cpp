// Tests of the pop-up menu: keys, ALT letters, the ALT mode, the close mark and the pointer.
#include "screen/popup_menu.h"

#include <functional>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen_fixture.h"

namespace {

using PopupMenuTest = ScreenTest;

const char* const eight[8] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
const char* const taq_menu[18] = {
    "Help                    F1", "Add                     F2", "Test                    F3",
    "Extract                 F4", "Lock                    F5", "Move                    F6",
    "Volume                  F7", "Erase                   F8", "Comment            ALT-C",
    "Disk               ALT-D", "Exceptions         ALT-E", "Find               ALT-F",
    "Log                ALT-L", "Method             ALT-M", "Password           ALT-P",
    "Save setup         ALT-S", "Volume size        ALT-V", "Exit                 Esc"};

// The eight-item menu at columns 20..40 from row 5: items on rows 6..13, close mark at
// columns 21..23 of row 14.
int run_eight(int* selected, bool alt_mode = false) {
  return popup_menu(20, 40, 5, eight, 8, " Menu ", selected, alt_mode);
}

TEST_F(PopupMenuTest, KeysMoveAndChoose) {
  // The keys are a function, not a list, because they must be queued after SetUp, which empties
  // the input.
  struct row {
    const char* name;
    int start;
    std::function<void()> keys;
    int result;
  };
  // ALT letters choose by a fixed order, C, D, E, F, L, M, P, S, V, counted from 0. E is therefore
  // item 2, while V is 8, beyond the last index 7 of this menu; it is ignored and Enter then takes
  // the highlighted item 4. Right, Right, Left from item 3 goes 4, 5, 4.
  const row rows[] = {
      {"Up on the first lands on the eighth", 0,
       [] { queue_extended(scan_up); queue_key(key_enter); }, 7},
      {"Down on the last lands on the first", 7,
       [] { queue_extended(scan_down); queue_key(key_enter); }, 0},
      {"Right moves down, Left moves up", 3,
       [] { queue_extended(scan_right); queue_extended(scan_right); queue_extended(scan_left);
            queue_key(key_enter); }, 4},
      {"ALT+Down moves too", 2, [] { queue_extended(scan_alt_down, true); queue_key(key_enter); },
       3},
      {"ALT+E chooses item 2", 6, [] { queue_alt_letter('e'); }, 2},
      {"a blank chooses item 1, as its code is ALT+D's", 6, [] { queue_key(' '); }, 1},
      {"ALT+V is past the end of an eight-item menu", 4,
       [] { queue_alt_letter('v'); queue_key(key_enter); }, 4},
      {"Esc leaves", 4, [] { queue_key(key_escape); }, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    r.keys();
    int selected = r.start;
    EXPECT_EQ(run_eight(&selected), r.result);
    // A choice is both returned and written back to selected; Esc returns -1 and leaves selected
    // at its starting value.
    EXPECT_EQ(selected, r.result == -1 ? r.start : r.result);
  }
}

TEST_F(PopupMenuTest, Layout) {
  probe_then([] { queue_key(key_escape); });
  // Item 2 is on row 8, as item 0 is on row 6, just below the frame. Its highlight fills columns
  // 21 to 39, everything between the side borders.
  int selected = 2;
  run_eight(&selected);
  ASSERT_TRUE(probe.taken);
  EXPECT_EQ(cells(probe.rows[5], 20, 21), "╔────── Menu ───────╗");
  EXPECT_EQ(cells(probe.rows[14], 20, 5), "╚[*]═");
  // menu_line centres between 21 and 40: "Three" starts at 21 + 9 - 2.
  EXPECT_EQ(cells(probe.rows[8], 28, 5), "Three");
  EXPECT_EQ(probe.attr(21, 8), 0x9E);   // highlighted: the selected item
  EXPECT_EQ(probe.attr(39, 8), 0x9E);
  EXPECT_EQ(probe.attr(21, 7), 0x7F);
  // The title with its blanks takes columns 27 to 32, so 26 is the last frame cell before it and
  // 28 is its M.
  EXPECT_EQ(probe.attr(26, 5), 0x7B);   // frame
  EXPECT_EQ(probe.attr(28, 5), 0x70);   // title
  // Closed: the screen is blank again.
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
}

// In this menu the text ALT-C stands on item 8, yet the chord returns 0, the place of C in the
// fixed order of letters. The item texts play no part in the choice.
TEST_F(PopupMenuTest, AltLetterChoosesByPositionInAnyMenu) {
  queue_alt_letter('c');
  int selected = 5;
  EXPECT_EQ(popup_menu(24, 56, 3, taq_menu, 18, " TAQ MENU ", &selected, false), 0);
  EXPECT_EQ(selected, 0);
}

TEST_F(PopupMenuTest, AltMode) {
  struct row {
    const char* name;
    std::function<void()> keys;
    int result;
  };
  // In ALT mode letting go of ALT ends the menu: with no key pressed it returns -1, after an arrow
  // it chooses the highlight. Two ALT+Downs give 2, so the highlight starts at item 0 and not at
  // the 6 passed in. The pause keeps the release apart from the keys before it.
  const row rows[] = {
      {"releasing ALT without a key leaves", [] { queue_pause(); queue_shift(0); }, -1},
      {"arrows then release chooses the highlight",
       [] { queue_extended(scan_alt_down, true); queue_extended(scan_alt_down, true);
            queue_pause(); queue_shift(0); }, 2},
      {"an ALT letter chooses at once", [] { queue_alt_letter('m'); }, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    // Set after SetUp, which resets the input, so that ALT is already down when the menu opens.
    set_shift_flags(shift_flag_alt);
    r.keys();
    int selected = 6;  // not read in ALT mode
    EXPECT_EQ(popup_menu(2, 33, 12, eight, 8, " ALT - Commands ", &selected, true), r.result);
  }
}

TEST_F(PopupMenuTest, AltChordAloneOpensAndChooses) {
  // As the shell sees it: an Alt+letter chord reads as ALT held until it is read.
  queue_alt_letter('s');
  ASSERT_TRUE(alt_held());
  int selected = 0;
  EXPECT_EQ(popup_menu(2, 33, 12, eight, 8, " ALT - Commands ", &selected, true), 7);
  EXPECT_FALSE(alt_held());
}

TEST_F(PopupMenuTest, ClickOnCloseMarkLeaves) {
  attach_mouse();
  queue_mouse(22, 14, 1);
  queue_mouse(22, 14, 0);
  queue_extended(scan_down);  // must not be read: the click ended the menu
  queue_key(key_enter);
  int selected = 3;
  EXPECT_EQ(run_eight(&selected), -1);
  EXPECT_EQ(selected, 3);
  // The Down and the Enter are still queued, one event each, which proves that the menu ended on
  // the click.
  EXPECT_EQ(queued_events(), 2u);
}

TEST_F(PopupMenuTest, PointerMovesHighlightWithoutChoosing) {
  attach_mouse();
  // The item is the row minus 6, so row 9 is item 3 and row 11 is item 5. The pauses keep the two
  // moves apart, so that they are handled one after the other.
  queue_mouse(30, 9, 0);   // over item 3
  queue_pause();
  queue_mouse(30, 11, 0);  // over item 5
  queue_pause();
  probe_then([] { queue_key(key_enter); });
  int selected = 0;
  EXPECT_EQ(run_eight(&selected), 5);
  ASSERT_TRUE(probe.taken);
  EXPECT_EQ(probe.attr(25, 11), 0x9E);
  // Items 3 and 0 must be back in the normal colour: moving the highlight also has to undraw the
  // old one.
  EXPECT_EQ(probe.attr(25, 9), 0x7F);
  EXPECT_EQ(probe.attr(25, 6), 0x7F);
}

TEST_F(PopupMenuTest, ClickOnItemChooses) {
  attach_mouse();
  queue_mouse(30, 8, 1);  // item 2
  queue_mouse(30, 8, 0);
  int selected = 0;
  EXPECT_EQ(run_eight(&selected), 2);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(pointer_buttons(), 0);  // the menu waited for the release
}

TEST_F(PopupMenuTest, PointerOutsideTheBoxIsIgnored) {
  attach_mouse();
  // Row 9 would be item 3, but column 50 is right of the box, which ends at column 40. The click
  // neither chooses nor closes nor moves the highlight, so Enter returns the starting item 1.
  queue_mouse(50, 9, 1);
  queue_mouse(50, 9, 0);
  queue_pause();
  queue_key(key_enter);
  int selected = 1;
  EXPECT_EQ(run_eight(&selected), 1);
}

// The hook takes no arguments, so the count is kept outside the test, which sets it to 0 before
// use.
int closed_calls = 0;
void count_close() { ++closed_calls; }

TEST_F(PopupMenuTest, ClosedHookRuns) {
  closed_calls = 0;
  screen_hooks.menu_closed = count_close;
  // Esc is enough: the hook belongs to closing the menu, not to choosing an item, and runs once.
  queue_key(key_escape);
  int selected = 0;
  run_eight(&selected);
  EXPECT_EQ(closed_calls, 1);
  // The hook is shared by the whole process and would otherwise go on counting in the menus of
  // later tests.
  screen_hooks.menu_closed = nullptr;
}

// The right bound is exclusive: the bar covers columns 10 to 29, and column 30 keeps the blank
// screen's 0x07. The text starts at the left bound plus half the width minus half its length.
TEST_F(PopupMenuTest, MenuLine) {
  menu_line(10, 30, 4, "abcd", true);
  EXPECT_EQ(screen_cells(18, 4, 4), "abcd");  // 10 + 10 - 2
  EXPECT_EQ(screen_attr(10, 4), 0x9E);
  EXPECT_EQ(screen_attr(29, 4), 0x9E);
  EXPECT_EQ(screen_attr(30, 4), 0x07);
}

}  // namespace
