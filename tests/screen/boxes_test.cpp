// Tests of the cell primitives, boxes, buttons, button rows and message boxes on the
// emulated screen.
#include <cstring>

#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen_fixture.h"

namespace {

using BoxesTest = ScreenTest;

// The index of the first differing cell goes to first_diff only on a mismatch, so callers preset
// it to -1. The index counts cells row by row: with 80 columns, 410 is column 410 % 80 = 10 on row
// 410 / 80 = 5.
bool same_cells(const std::vector<video_cell>& a, const std::vector<video_cell>& b,
                int* first_diff) {
  // The loop is bounded by a alone, so b must hold at least as many cells. Callers pass two
  // snapshots of the same screen.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) {
      *first_diff = int(i);
      return false;
    }
  }
  return true;
}

// The border mixes two line styles: double corners and sides, but a single line along the top.
// Columns 10..20 are inclusive, which gives the 11 cells read from each row.
TEST_F(BoxesTest, DoubleBoxHasSingleLineTopBorder) {
  open_box(10, 5, 20, 8, 0x7F, 0x7E, "", 0, false);
  EXPECT_EQ(screen_cells(10, 5, 11), "╔─────────╗");
  EXPECT_EQ(screen_cells(10, 6, 11), "║         ║");
  EXPECT_EQ(screen_cells(10, 8, 11), "╚═════════╝");
  EXPECT_EQ(screen_attr(15, 6), 0x7F);  // the inside is filled in the box attribute
  EXPECT_EQ(screen_attr(10, 5), 0x7F);
}

// Of the three flags of draw_frame, the first selects single lines and the last puts the close
// mark into the bottom border. The mark starts one column right of the left corner, here columns
// 3..5. RunButtonsCloseMarkClick relies on the same place.
TEST_F(BoxesTest, SingleFrameAndCloseMark) {
  draw_frame(2, 2, 12, 5, 0x7B, true, false, true);
  EXPECT_EQ(screen_cells(2, 2, 11), "┌─────────┐");
  EXPECT_EQ(screen_cells(2, 3, 11), "│         │");
  EXPECT_EQ(screen_cells(2, 5, 11), "└[*]──────┘");
}

// The blanks around the word belong to the title, so it is 7 characters long and is drawn in the
// title attribute from its first blank. Column 16, just before it, must keep the frame's
// attribute.
TEST_F(BoxesTest, TitleCentredOnTopBorder) {
  open_box(10, 5, 30, 9, 0x7F, 0x7E, " Title ", 0, false);
  // 10 + 20 / 2 - 7 / 2 = 17
  EXPECT_EQ(screen_cells(17, 5, 7), " Title ");
  EXPECT_EQ(screen_attr(17, 5), 0x7E);
  EXPECT_EQ(screen_attr(16, 5), 0x7F);
}

// In these rows a light background (7 in the low three background bits) turns black and keeps its
// foreground: 0x7F gives 0x0F and 0xF1 gives 0x81. The others lose the bright bit of the
// foreground, as 0x4F to 0x47, and 0x8F also loses its top bit.
TEST_F(BoxesTest, ShadowAttributes) {
  struct row {
    uint8_t under, shadow;
  };
  const row rows[] = {{0x7F, 0x0F}, {0xF1, 0x81}, {0x4F, 0x47}, {0x8F, 0x07}, {0x1E, 0x16}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.under));
    EXPECT_EQ(shadow_of(r.under), r.shadow);
    video_reset();
    // The whole screen gets the same character and attribute, so a cell that still has r.under was
    // not shaded and a lost 'x' shows that the shadow overwrote a character.
    for (int y = 0; y < screen_rows; ++y)
      for (int x = 0; x < screen_columns; ++x) video_put(x, y, 'x', r.under);
    // The second flag asks for the shadow. It falls one column right and one row down, so a box of
    // columns 10..20 and rows 5..8 shades row 9 from column 11 and column 21 from row 6.
    draw_frame(10, 5, 20, 8, 0x7F, false, true, false);
    // Row below the box (columns x1 + 1..x2) and the column right of it (rows y1 + 1..y2 + 1).
    EXPECT_EQ(screen_attr(11, 9), r.shadow);
    EXPECT_EQ(screen_attr(20, 9), r.shadow);
    EXPECT_EQ(screen_attr(21, 6), r.shadow);
    EXPECT_EQ(screen_attr(21, 9), r.shadow);
    EXPECT_EQ(screen_cells(21, 6, 1), "x");  // characters stay
    // Not shaded: the cell below the left corner and the cell right of the top corner.
    EXPECT_EQ(screen_attr(10, 9), r.under);
    EXPECT_EQ(screen_attr(21, 5), r.under);
  }
}

// The slot number ties the two calls together: open_box keeps the covered cells under slot 3 and
// close_box puts them back and frees it. Text drawn inside meanwhile disappears too, because the
// saved cells date from before the box. The comparison covers the full screen, so damage outside
// the rectangle is found as well.
TEST_F(BoxesTest, CloseBoxRestoresEverythingItCovered) {
  fill_pattern();
  std::vector<video_cell> before = snapshot();
  open_box(10, 5, 30, 12, 0x7F, 0x7E, " Box ", 3, true);
  EXPECT_TRUE(box_slot_used(3));
  EXPECT_EQ(screen_attr(15, 8), 0x7F);
  put_text(12, 7, 0x70, "drawn inside");
  close_box(10, 5, 30, 12, 3);
  EXPECT_FALSE(box_slot_used(3));
  int diff = -1;
  EXPECT_TRUE(same_cells(before, snapshot(), &diff)) << "first changed cell " << diff % 80
                                                     << "," << diff / 80;
}

// The box takes columns 0..79 and rows 0..24, the full screen. One more column or row to the right
// or below would lie outside the cells that can be saved and restored.
TEST_F(BoxesTest, BoxAtTheScreenEdgeSavesOnlyScreenCells) {
  fill_pattern();
  std::vector<video_cell> before = snapshot();
  open_box(0, 0, 79, 24, 0x7F, 0x7E, " Edge ", 2, false);
  close_box(0, 0, 79, 24, 2);
  int diff = -1;
  EXPECT_TRUE(same_cells(before, snapshot(), &diff)) << diff;
}

TEST_F(BoxesTest, NoMemoryDrawsNothingAndCloseLeavesScreen) {
  fill_pattern();
  std::vector<video_cell> before = snapshot();
  // Makes the next box allocation fail, so open_box has no place to keep the covered cells. It
  // must then leave the slot unused and draw nothing, since the box could not be removed again.
  // Closing the unused slot must not write to the screen either.
  fail_box_allocations(1);
  open_box(10, 5, 30, 12, 0x7F, 0x7E, " Box ", 4, false);
  EXPECT_FALSE(box_slot_used(4));
  close_box(10, 5, 30, 12, 4);
  int diff = -1;
  EXPECT_TRUE(same_cells(before, snapshot(), &diff)) << diff;
}

TEST_F(BoxesTest, ButtonWidthAndShadow) {
  struct row {
    const char* label;
    int width, drawn_width;
  };
  // A button is never narrower than its label plus one blank on each side: "Cancel" asked for at 4
  // becomes 6 + 2 = 8, and "Retry" at 6 becomes 5 + 2 = 7. A larger request is kept, as 12 for
  // "Ok".
  const row rows[] = {{"Ok", 12, 12}, {"Cancel", 4, 8}, {"Cancel", 8, 8}, {"Retry", 6, 7}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label + std::string(" width ") + std::to_string(r.width));
    video_reset();
    draw_button(10, 5, true, r.width, r.label, 0x78, false);
    // Only the background half of the attribute is compared, because the label cells have another
    // foreground than the rest of the face.
    for (int i = 0; i < r.drawn_width; ++i) EXPECT_EQ(screen_attr(10 + i, 5) & 0xF0, 0xF0) << i;
    EXPECT_EQ(screen_cells(10 + r.drawn_width, 5, 1), "▄");
    EXPECT_EQ(screen_attr(10 + r.drawn_width, 5), 0x78);
    std::string shadow;
    for (int i = 0; i < r.drawn_width; ++i) shadow += "▀";
    // The lower shadow starts one column right of the face and is as wide as the face, so its last
    // cell lies below the half block at the right end.
    EXPECT_EQ(screen_cells(11, 6, r.drawn_width), shadow);
    int len = int(std::strlen(r.label));
    // Half the label is taken from half the button, each rounded down: "Ok" in 12 columns starts
    // at 10 + 6 - 1 = 15, "Retry" in 7 at 10 + 3 - 2 = 11.
    int label_x = 10 + r.drawn_width / 2 - len / 2;
    EXPECT_EQ(screen_cells(label_x, 5, len), r.label);
    EXPECT_EQ(screen_attr(label_x, 5), 0xF1);
    EXPECT_EQ(pressed_button.row, 5);
    EXPECT_EQ(pressed_button.width, r.drawn_width);
  }
}

TEST_F(BoxesTest, ButtonWithoutFocusAndPressed) {
  draw_button(10, 5, false, 10, "No", 0x78, false);
  EXPECT_EQ(screen_attr(10, 5), 0x00);
  EXPECT_EQ(screen_attr(14, 5), 0x0E);  // label "No" at 10 + 5 - 1
  EXPECT_EQ(pressed_button.row, 0);     // only a focused button is recorded
  video_reset();
  // A pressed button is drawn one column to the right, so the face of width 10 moves from columns
  // 10..19 to 11..20. Column 10 goes back to the box background, and the shadow cells become
  // blanks.
  draw_button(10, 5, true, 10, "Ok", 0x78, true);
  EXPECT_EQ(screen_attr(10, 5), 0x70);  // the face moved right: box background
  EXPECT_EQ(screen_attr(11, 5), 0xFF);
  EXPECT_EQ(screen_attr(20, 5), 0xFF);
  EXPECT_EQ(screen_attr(11, 6), 0x77);  // the shadow vanished
  EXPECT_EQ(screen_attr(20, 6), 0x77);
  EXPECT_EQ(screen_cells(11, 6, 10), "          ");
}

TEST_F(BoxesTest, CheckLine) {
  // The two coordinates count differently: 32 is the column of the mark itself, with the bracket
  // at 31, while 11 means row 10. The label follows the closing bracket and a blank, from column
  // 35.
  draw_check_line(32, 11, "Move files", true);
  EXPECT_EQ(screen_cells(31, 10, 14), "[X] Move files");
  EXPECT_EQ(screen_attr(31, 10), 0x7E);
  EXPECT_EQ(screen_attr(32, 10), 0x7B);
  EXPECT_EQ(screen_attr(35, 10), 0x7F);
  EXPECT_EQ(screen_attr(5, 10), 0xFF);   // "Ok" focused
  EXPECT_EQ(screen_attr(62, 10), 0x00);  // "Cancel" not
}

// The empty fourth label goes with the column 0 passed for the fourth button in the run_buttons
// calls below: together they make a row of three, and moving the focus skips the fourth place.
const char* const three_labels[4] = {"One", "Two", "Three", ""};

// The focus variable works both ways: it names the button focused at the start and receives the
// one focused at the end. Movement is circular over the three used buttons, so Left twice from
// button 1 goes to 0 and then to 2. Enter ends the row and is reported in key.
TEST_F(BoxesTest, RunButtonsKeysMoveFocusAndWrap) {
  struct row {
    const char* name;
    int start_focus;
    std::vector<int> scans;  // extended keys before Enter
    bool tab_first;
    int focus;
  };
  const row rows[] = {
      {"Left from the first focuses the third", 0, {scan_left}, false, 2},
      {"Right from the first focuses the second", 0, {scan_right}, false, 1},
      {"Right from the third wraps to the first", 2, {scan_right}, false, 0},
      {"Tab from the third focuses the first", 2, {}, true, 0},
      {"Left twice from the second", 1, {scan_left, scan_left}, false, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    input_test_mode();
    if (r.tab_first) queue_key(key_tab);
    for (int s : r.scans) queue_extended(uint8_t(s));
    queue_key(key_enter);
    int key = 0, enter = 0, focus = r.start_focus;
    run_buttons(10, 30, 50, 0, 12, three_labels, 10, &key, &enter, &focus, 0x78, 5, 14, false);
    EXPECT_EQ(focus, r.focus);
    EXPECT_EQ(key, key_enter);
    // The buttons stand 20 columns apart from column 10, so focus 2 is looked up at 10 + 40 = 50.
    EXPECT_EQ(screen_attr(10 + 20 * r.focus, 12), 0xFF);  // the focused face is drawn
  }
}

// A click on a button reports 13 in enter and leaves key at 0, as if Enter had been given to that
// button. A key that ends the row without a choice leaves -1 in enter and its code in key. The hit
// width of 14 is wider than the drawn 10 columns: column 24 still belongs to the first button, 26
// does not.
TEST_F(BoxesTest, RunButtonsClicks) {
  struct row {
    const char* name;
    int col, row;
    int focus, enter, key;
  };
  // Buttons at 10, 30, 50 on row 12; a hit reaches 14 columns right of a button's start.
  const row rows[] = {
      {"click on the first", 12, 12, 0, 13, 0},
      {"click on the second", 31, 12, 1, 13, 1},
      {"click at the hit width's end", 24, 12, 0, 13, 0},
      {"click beside a button does nothing", 26, 12, 0, -1, key_escape},
      {"click on another row does nothing", 12, 13, 0, -1, key_escape},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The test framework runs SetUp only once per test, so the loop calls it to give each row a
    // fresh screen and queue.
    SetUp();
    attach_mouse();
    queue_mouse(r.col, r.row, 1);
    queue_mouse(r.col, r.row, 0);
    queue_pause();
    // Esc ends the row where the click hits nothing; without it run_buttons would have no reason
    // to return. Where the click hits, Esc stays in the queue, which is what the count of 1 below
    // checks.
    queue_key(key_escape);
    int key = 0, enter = 0, focus = 0;
    run_buttons(10, 30, 50, 0, 12, three_labels, 10, &key, &enter, &focus, 0x78, 5, 14, false);
    EXPECT_EQ(focus, r.focus);
    EXPECT_EQ(enter, r.enter);
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(queued_events(), r.enter == 13 ? 1u : 0u);  // a click on a button ends the row
  }
}

TEST_F(BoxesTest, RunButtonsCloseMarkClick) {
  attach_mouse();
  queue_mouse(6, 14, 1);  // on the [*] place of a box whose left column is 5
  int key = 0, enter = 0, focus = 0;
  // The last numbers, 5 and 14, are the left column and bottom row of the surrounding box and
  // locate its close mark. A click there puts the Esc code 27 into both key and focus, and 27
  // cannot be mistaken for a button index.
  run_buttons(10, 30, 50, 0, 12, three_labels, 10, &key, &enter, &focus, 0x78, 5, 14, false);
  EXPECT_EQ(key, 27);
  EXPECT_EQ(focus, 27);
}

TEST_F(BoxesTest, ErrorBoxWithOneLine) {
  // The box is gone when error_box returns, so its picture has to be taken while it waits for
  // input. The probe does this first and then queues the key that ends the wait.
  probe_then([] { queue_key(key_enter); });
  std::vector<video_cell> before = snapshot();
  con_window(4, 3, 77, 17);
  con_goto(5, 6);
  // The width follows the text: half of n plus 2 on each side of column 40, so n = 10 gives 40 - 5
  // - 2 = 33 and 40 + 5 + 2 = 47.
  error_box("Not Enough", "");
  ASSERT_TRUE(probe.taken);
  // n = 10: columns 33..47, rows 9..14.
  EXPECT_EQ(cells(probe.rows[9], 33, 15), "╔─── Error ───╗");
  EXPECT_EQ(cells(probe.rows[10], 33, 15), "║ Not Enough  ║");
  EXPECT_EQ(cells(probe.rows[14], 33, 15), "╚═════════════╝");
  EXPECT_EQ(cells(probe.rows[12], 34, 12), "     Ok     ");
  EXPECT_EQ(probe.attr(34, 12), 0xFF);
  EXPECT_EQ(probe.attr(39, 12), 0xF1);
  EXPECT_EQ(probe.attr(46, 12), 0x47);  // right end of the button's shadow
  EXPECT_EQ(probe.attr(40, 11), 0x4F);
  EXPECT_EQ(probe.attr(39, 9), 0x4E);   // title
  EXPECT_EQ(cells(probe.rows[15], 33, 1), " ");  // the box ends on row 14
  // Afterwards: the screen is back, the work window is current, the cursor is put back.
  int diff = -1;
  EXPECT_TRUE(same_cells(before, snapshot(), &diff)) << diff;
  int l, t, r, b;
  con_get_window(&l, &t, &r, &b);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(r, 77);
  EXPECT_EQ(b, 17);
  EXPECT_EQ(con_get_attr(), 0x8F);
  EXPECT_EQ(con_where_x(), 5);
  EXPECT_EQ(con_where_y(), 6);
  // The error box draws its button shadow in 0x47 on the red ground, as checked at column 46. The
  // shared layout must hold 0x78 afterwards, or buttons of later dialogs would get the wrong
  // shadow.
  EXPECT_EQ(dialog_layout.shadow_attr, 0x78);
}

// The longer of the two lines sets the width, here 18 characters against 17: 40 - 9 - 2 = 29 and
// 40 + 9 + 2 = 51. The second line also moves the Ok row from 12 to 13 and the bottom border from
// 14 to 15.
TEST_F(BoxesTest, ErrorBoxWithTwoLinesIsSevenRowsHigh) {
  probe_then([] { queue_key(key_escape); });
  error_box(" TAQ Error Report ", "Cannot Be CREATED");
  ASSERT_TRUE(probe.taken);
  // n = 18: columns 29..51.
  EXPECT_EQ(cells(probe.rows[9], 29, 1), "╔");
  EXPECT_EQ(cells(probe.rows[15], 29, 1), "╚");
  EXPECT_EQ(cells(probe.rows[15], 51, 1), "╝");
  EXPECT_NE(probe.rows[11].find("Cannot Be CREATED"), std::string::npos);
  EXPECT_NE(probe.rows[13].find("Ok"), std::string::npos);
}

TEST_F(BoxesTest, ErrorBoxEndsOnEveryDismissal) {
  struct row {
    const char* name;
    std::function<void()> keys;
  };
  const row rows[] = {
      {"Enter", [] { queue_key(key_enter); }},
      {"Esc", [] { queue_key(key_escape); }},
      {"Tab", [] { queue_key(key_tab); }},
      {"click on Ok", [] { queue_mouse(36, 12, 1); queue_mouse(36, 12, 0); queue_pause(); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    attach_mouse();
    r.keys();
    // An extra key behind the dismissal shows that the box ends on the first one and takes nothing
    // more from the queue.
    queue_key('z');  // must stay unread
    error_box("Not Enough", "");
    EXPECT_EQ(queued_events(), 1u);
  }
}

TEST_F(BoxesTest, QuestionBoxAnswers) {
  struct row {
    const char* name;
    std::function<void()> keys;
    int answer;
  };
  const row rows[] = {
      {"Enter takes the first", [] { queue_key(key_enter); }, 0},
      {"Right then Enter", [] { queue_extended(scan_right); queue_key(key_enter); }, 1},
      {"Esc", [] { queue_key(key_escape); }, 7},
      {"click on the close mark place",
       [] { queue_mouse(17, 12, 1); queue_mouse(17, 12, 0); }, 7},
      {"click on Retry", [] { queue_mouse(52, 10, 1); queue_mouse(52, 10, 0); }, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    attach_mouse();
    r.keys();
    EXPECT_EQ(question_box(15, 65, 6, 12, " Error ", "", "C: Write protect.", "Abort", 22,
                           "Retry", 50, "", 0, "", 0),
              r.answer);
  }
}

TEST_F(BoxesTest, QuestionBoxLayout) {
  probe_then([] { queue_key(key_escape); });
  // The path has 35 characters. Replacing its first directory by "..." gives 3 + 4 + 7 + 7 + 9 =
  // 30, which just fits the limit and so fills columns 12..41 without a margin.
  question_box(10, 70, 5, 12, " Question ", "C:\\ARCHIVES\\BACKUP\\MONDAY\\FILES.TAQ",
               "Overwrite ?", "Yes", 14, "No", 28, "All", 42, "Quit", 56);
  ASSERT_TRUE(probe.taken);
  // The subject, shortened to 30 characters, centred between 12 and 42 on row 6.
  EXPECT_EQ(cells(probe.rows[6], 12, 30), "C:\\...\\BACKUP\\MONDAY\\FILES.TAQ");
  EXPECT_EQ(probe.attr(12, 6), 0x7E);
  // The message centred between 43 and 70: 43 + 13 - 5.
  EXPECT_EQ(cells(probe.rows[6], 51, 11), "Overwrite ?");
  EXPECT_EQ(probe.attr(51, 6), 0x70);
  // Two truth values are compared: the button at 14 must have the focused attribute and the other
  // three must not.
  for (int x : {14, 28, 42, 56}) EXPECT_EQ(probe.attr(x, 10) == 0xFF, x == 14) << x;
}

// With no key waiting the answer is 0, the same value as Ok, so a caller treats "nobody asked" and
// "go on" alike. The screen must not even flicker into a box.
TEST_F(BoxesTest, AbortQueryWithoutKeyDrawsNothing) {
  fill_pattern();
  std::vector<video_cell> before = snapshot();
  EXPECT_EQ(abort_query("Abort Compression", true), 0);
  int diff = -1;
  EXPECT_TRUE(same_cells(before, snapshot(), &diff)) << diff;
  EXPECT_FALSE(box_slot_used(12));
}

int removed_calls = 0;
void count_removal() { ++removed_calls; }

// Output is removed only when three things meet: the answer is 1, the caller passed remove_output,
// and the check box is not set. A dialog without a check box counts as not set, so Cancel removes
// there too.
TEST_F(BoxesTest, AbortQueryAnswersAndRemovesOutput) {
  struct row {
    const char* name;
    std::function<void()> answer_keys;
    bool remove_output;
    uint8_t check_state;
    int answer, removals;
  };
  const row rows[] = {
      {"Esc goes on", [] { queue_key(key_escape); }, true, 0, 7, 0},
      {"Ok goes on", [] { queue_key(key_enter); }, true, 0, 0, 0},
      {"Cancel stops and removes", [] { queue_key(key_tab); queue_key(key_enter); }, true, 0, 1, 1},
      {"Cancel without remove_output", [] { queue_key(key_tab); queue_key(key_enter); }, false, 0, 1, 0},
      {"Cancel while moving files", [] { queue_key(key_tab); queue_key(key_enter); }, true, 1, 1, 0},
      {"Cancel in a dialog without check box", [] { queue_key(key_tab); queue_key(key_enter); },
       true, no_check_box, 1, 1},
  };
  screen_hooks.remove_output = count_removal;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    input_test_mode();
    removed_calls = 0;
    dialog_layout.check_state = r.check_state;
    queue_key('x');   // the key that made the operation ask; discarded
    queue_key('y');
    // The query discards the keys that were already typed. The pause marks where that flush ends;
    // without it the answer keys would be discarded along with 'x' and 'y'.
    queue_pause();
    r.answer_keys();
    EXPECT_EQ(abort_query("Abort Compression", r.remove_output), r.answer);
    EXPECT_EQ(removed_calls, r.removals);
    EXPECT_EQ(queued_events(), 0u);
  }
  screen_hooks.remove_output = nullptr;
}

TEST_F(BoxesTest, PercentBars) {
  reset_active_bar(0x8E);
  // The expected text is put together in a loop because the shade character takes more than one
  // byte and cannot be repeated with the string constructor for a single char.
  EXPECT_EQ(screen_cells(4, 21, 33), [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += "▒";
    return s;
  }());
  EXPECT_EQ(screen_attr(4, 21), 0x07);
  EXPECT_EQ(screen_cells(33, 20, 4), "  0%");
  percent_bar(3, 21, 0x82, 50, "readme.txt", false);
  // 50 * 33 / 100 = 16 cells from column 4.
  EXPECT_EQ(screen_cells(4, 21, 1), "█");
  EXPECT_EQ(screen_cells(19, 21, 1), "█");
  EXPECT_EQ(screen_cells(20, 21, 1), "▒");
  EXPECT_EQ(screen_attr(4, 21), 0x82);
  // The label row starts one column left of the bar and its figure ends above the bar's last cell:
  // 11 + 20 + 3 = 34 columns, 3..36.
  EXPECT_EQ(screen_cells(3, 20, 34), " README.TXT" + std::string(20, ' ') + "50%");
  EXPECT_EQ(screen_attr(3, 20), 0x8E);
  // Capped at 100, the bar fills 33 cells from column 43, so 75 is its last one. The label has 7
  // columns for " Files ", then "12" right-aligned in 12, so the figure starts at column 68.
  percent_bar(42, 21, 0x8E, 250, "12", false);  // capped at 100
  EXPECT_EQ(screen_cells(75, 21, 1), "█");
  EXPECT_EQ(screen_cells(42, 20, 26), " Files " + std::string(10, ' ') + "12" + std::string(7, ' '));
  EXPECT_EQ(screen_cells(68, 20, 4), "100%");
  // Cells already yellow are left alone.
  put_cell(5, 21, 0x0E, 'Y');
  // A full bar covers columns 4..36 and must stop before 37. The cell at column 5 has foreground
  // 0x0E and is passed over, so its 'Y' survives.
  percent_bar(3, 21, 0x82, 100, "", true);
  EXPECT_EQ(screen_cells(5, 21, 1), "Y");
  EXPECT_EQ(screen_cells(36, 21, 1), "█");
  EXPECT_EQ(screen_cells(37, 21, 1), " ");
}

// The label row of each bar: the name in capitals padded to 15 columns (a longer one
// pushes the figure right, and the row ends at the screen's edge), the Total bar's text
// right-aligned in 12.
TEST_F(BoxesTest, PercentBarLabels) {
  struct row {
    int x;
    int percent;
    const char* label;
    const char* shown;
  };
  const std::string long_name(90, 'n');
  // From column 3 the row has 80 - 3 = 77 columns: one blank and 76 letters. The name alone uses
  // them up, so no percentage is visible.
  const std::string long_shown = " " + std::string(76, 'N');
  const row rows[] = {
      {3, 0, "a.c", " A.C                            0%"},
      {3, 7, "exactly15chars.", " EXACTLY15CHARS.                7%"},
      {3, 42, "sixteen_chars.ab", " SIXTEEN_CHARS.AB               42%"},
      {3, 100, long_name.c_str(), long_shown.c_str()},
      {42, 9, "1     from 9", " Files 1     from 9         9%"},
      {42, 100, "123456789012345", " Files 123456789012345       100%"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    percent_bar(r.x, 21, 0x82, r.percent, r.label, false);
    // Reading is limited to the cells that exist right of r.x. The strings here are plain ASCII,
    // so their byte length equals their width in columns.
    const int width = std::min<int>(static_cast<int>(std::strlen(r.shown)), screen_columns - r.x);
    EXPECT_EQ(screen_cells(r.x, 20, width), std::string(r.shown, static_cast<size_t>(width)));
  }
}

TEST_F(BoxesTest, PutCenteredRoundsTowardsZero) {
  put_centered(0, 9, 3, 0x07, "abc");  // 0 + 4 - 1 = 3
  EXPECT_EQ(screen_cells(3, 3, 3), "abc");
  put_cell(-1, 0, 0x07, 'x');  // off the screen: ignored
  put_cell(80, 24, 0x07, 'x');
  EXPECT_EQ(cell_foreground(3, 3), 7);
}

// A box that reports an outcome is held on the screen only where someone sees the
// cells: the plain presenter (a pipe, a file) goes on at once, without presenting.
TEST_F(BoxesTest, BoxPauseOnlyWhereTheCellsAreShown) {
  // Static variables can be used by the present lambda without a capture. The counter therefore
  // outlives a row and is set to 0 at the start of each.
  static int presented;
  static const presenter_ops showing = {
      .console_line = nullptr,
      .console_progress = nullptr,
      .standard_output = nullptr,
      .first_direct_draw = nullptr,
      .present = [] { ++presented; },
      .finish = nullptr,
  };
  struct row {
    const char* label;
    const presenter_ops* presenter;
    bool shows_cells;
    int presented;
  } rows[] = {
      {"plain presenter", nullptr, false, 0},
      {"a presenter that shows the cells", &showing, true, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    presented = 0;
    presenter_install(r.presenter);
    EXPECT_EQ(presenter_shows_cells(), r.shows_cells);
    box_pause(1);
    EXPECT_EQ(presented, r.presented);
  }
  // The presenter is installed by address and shared by the whole program, so the plain one is put
  // back before other tests draw.
  presenter_install(nullptr);
}

}  // namespace
