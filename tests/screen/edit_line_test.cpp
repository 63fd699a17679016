// Tests of the input line and the dialog focus loop.
#include <cstring>
#include <string>
#include <vector>

#include "screen/edit_line.h"
#include "screen/keys.h"
#include "screen_fixture.h"

namespace {

using EditLineTest = ScreenTest;

// The line discards keys typed before it opens: a pause lets the flush end first.
void begin_typing() { queue_pause(); }

// A key of a test script: an ASCII code, or an extended key as -scan.
void queue_script(const std::vector<int>& keys) {
  begin_typing();
  for (int k : keys) {
    // The sign tells the two kinds of key apart, so a scan code is stored negated and turned back
    // here.
    if (k < 0) queue_extended(uint8_t(-k));
    else queue_key(uint8_t(k));
  }
}
std::vector<int> text_keys(const char* text) {
  std::vector<int> v;
  // The cast keeps characters above 127 positive; as negative numbers they would be queued as
  // extended keys.
  for (; *text; ++text) v.push_back(uint8_t(*text));
  return v;
}
// Joins key lists so that a case can be written as typed text followed by special keys. The left
// list is taken by value and extended.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int home = -scan_home, left = -scan_left, right = -scan_right, end_key = -scan_end,
              ins = -scan_insert, del = -scan_delete;

struct edit_case {
  const char* name;
  const char* default_text;
  int width;
  bool password;
  std::vector<int> keys;
  int result;
  const char* out;
};

// Each case types into a line of the given width and compares the accepted text. The cursor may
// move past the end, which pads with blanks: from "abc", two Rights and 'x' give "abc  x".
// Trailing blanks are cut on accepting, except one in the first place. A full line refuses typing
// in both insert and overwrite mode.
TEST_F(EditLineTest, Editing) {
  const edit_case cases[] = {
      {"typing", "", 20, false, text_keys("abc") + std::vector<int>{13}, 1, "abc"},
      {"insert mode inserts", "", 20, false, text_keys("abc") + std::vector<int>{home, 'Z', 13},
       1, "Zabc"},
      {"Insert toggles to overwrite", "", 20, false,
       text_keys("abc") + std::vector<int>{home, ins, 'Z', 13}, 1, "Zbc"},
      {"password starts in overwrite mode", "", 20, true,
       text_keys("abc") + std::vector<int>{home, 'Z', 13}, 1, "Zbc"},
      {"two Rights past the end pad with blanks", "abc", 20, false,
       std::vector<int>{right, right, 'x', 13}, 1, "abc  x"},
      {"only trailing blanks are removed", "abc", 20, false,
       std::vector<int>{right, right, right, 13}, 1, "abc"},
      {"a blank in the first place stays", "   ", 20, false, std::vector<int>{13}, 1, " "},
      {"Backspace at the end", "abcd", 20, false, std::vector<int>{8, 13}, 1, "abc"},
      {"Backspace inside", "abcd", 20, false, std::vector<int>{left, left, 8, 13}, 1, "acd"},
      {"Backspace at the start does nothing", "abcd", 20, false, std::vector<int>{home, 8, 13},
       1, "abcd"},
      {"Delete at the start", "abcd", 20, false, std::vector<int>{home, del, 13}, 1, "bcd"},
      {"Delete at the end does nothing", "abcd", 20, false, std::vector<int>{del, 13}, 1, "abcd"},
      {"End after Home", "ab", 20, false, std::vector<int>{home, end_key, 'c', 13}, 1, "abc"},
      {"typing into a full line changes nothing", "", 3, false,
       text_keys("abc") + std::vector<int>{'d', home, 'x', 13}, 1, "abc"},
      {"full line in overwrite mode changes nothing", "", 3, false,
       text_keys("abc") + std::vector<int>{home, ins, 'x', 13}, 1, "abc"},
      {"a long default is kept but cannot grow", "abcdefgh", 5, false,
       std::vector<int>{'x', home, 'y', 13}, 1, "abcdefgh"},
      {"Right stops at the width", "ab", 3, false, std::vector<int>{right, right, right, 'x', 13},
       1, "ab"},
      {"control codes are not typed", "", 10, false, std::vector<int>{'a', 1, 'b', 13}, 1, "ab"},
      {"Esc cancels", "", 20, false, text_keys("abc") + std::vector<int>{27}, -1, "unchanged"},
      {"end of input cancels", "", 20, false, text_keys("abc"), -1, "unchanged"},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    queue_script(c.keys);
    // The preset text shows that a cancelled line, with result -1, leaves the caller's buffer as
    // it was.
    char out[edit_line_buffer] = "unchanged";
    char last[edit_line_buffer] = "";
    int result = edit_line(10, 5, c.width, out, false, last, c.default_text, nullptr, false,
                           c.password, false, false);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(out, c.out);
    // The line hides the cursor again however it ends, accepted or cancelled.
    EXPECT_EQ(con_get_cursor_shape(), cursor_none);
  }
}

TEST_F(EditLineTest, EchoOnRowBelowAndPassword) {
  begin_typing();
  queue_text("abc");
  queue_key(key_enter);
  char out[edit_line_buffer] = "", last[edit_line_buffer] = "before";
  // The line appears on row 6 for y = 5. The starting text has 6 characters and 3 are typed, which
  // makes the 9 stars. The width of 20 covers columns 10..29.
  ASSERT_EQ(edit_line(10, 5, 20, out, true, last, "", nullptr, false, true, false, false), 1);
  // use_last with a non-empty last starts the line with it; a password line shows
  // stars only, its starting text included.
  EXPECT_EQ(screen_cells(10, 6, 10), "********* ");
  EXPECT_STREQ(out, "beforeabc");
  EXPECT_STREQ(last, "before");  // a password never reaches `last`
  EXPECT_EQ(screen_attr(10, 6), 0x8F);
  EXPECT_EQ(screen_attr(29, 6), 0x8F);  // the whole width is cleared in 0x8F
}

TEST_F(EditLineTest, PasswordCursorIsSolidAndNormalIsUnderline) {
  for (bool password : {true, false}) {
    SCOPED_TRACE(password ? "password" : "plain");
    SetUp();
    begin_typing();
    // The cursor is hidden again when edit_line returns, so its shape can be read only while the
    // line waits for a key. The probe reads it then and queues Enter to end the wait.
    probe_then([] { queue_key(key_enter); });
    char out[edit_line_buffer], last[edit_line_buffer] = "";
    edit_line(10, 5, 20, out, false, last, "", nullptr, false, password, false, false);
    ASSERT_TRUE(probe.taken);
    EXPECT_EQ(probe.cursor, password ? cursor_solid : cursor_normal);
  }
}

TEST_F(EditLineTest, AcceptedTextGoesToLast) {
  begin_typing();
  queue_text("new");
  queue_key(key_enter);
  char out[edit_line_buffer], last[edit_line_buffer] = "";
  // Asked to use the last text but finding it empty, the line starts with the default, and typing
  // continues at its end. The accepted text is stored in both buffers.
  ASSERT_EQ(edit_line(10, 5, 20, out, true, last, "dflt", nullptr, false, false, false, false), 1);
  EXPECT_STREQ(out, "dfltnew");
  EXPECT_STREQ(last, "dfltnew");
}

// A remembered text is cut to the width, here 10 characters to 4. A default text is not: the
// Editing case with width 5 keeps its 8 characters.
TEST_F(EditLineTest, LongLastIsCutToWidth) {
  begin_typing();
  queue_key(key_enter);
  char out[edit_line_buffer], last[edit_line_buffer] = "abcdefghij";
  ASSERT_EQ(edit_line(10, 5, 4, out, true, last, "", nullptr, false, false, false, false), 1);
  EXPECT_STREQ(out, "abcd");
}

std::vector<std::string> searched;
void record_search(const char* text) { searched.push_back(text); }

// The hook receives the whole text once at the start and again after each change, so two letters
// and two Backspaces make five calls. The third Backspace finds the line empty and accepts it: the
// result is 1 without an Enter, and the hook is not called again.
TEST_F(EditLineTest, SearchModeCallsTheHookAndBackspaceOnEmptyAccepts) {
  searched.clear();
  screen_hooks.search_typed = record_search;
  begin_typing();
  queue_text("ab");
  queue_key(key_backspace);
  queue_key(key_backspace);
  queue_key(key_backspace);
  // The preset "x" makes sure that the empty result is really written to out.
  char out[edit_line_buffer] = "x", last[edit_line_buffer] = "";
  EXPECT_EQ(edit_line(10, 5, 12, out, false, last, "", nullptr, false, false, true, false), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(searched, (std::vector<std::string>{"", "a", "ab", "a", ""}));
  EXPECT_EQ(screen_attr(10, 6), 0x8A);
  screen_hooks.search_typed = nullptr;
}

TEST_F(EditLineTest, TabEndsWhenAsked) {
  begin_typing();
  queue_text("ab");
  queue_key(key_tab);
  char out[edit_line_buffer], last[edit_line_buffer] = "";
  // The last flag makes Tab accept the line like Enter. In the dialog cases below it is off, and
  // Tab goes to the buttons instead.
  EXPECT_EQ(edit_line(10, 5, 12, out, false, last, "", nullptr, false, false, false, true), 1);
  EXPECT_STREQ(out, "ab");
}

// The dialog of the operation and input dialogs: a line, maybe a check box, Ok/Cancel.
struct dialog_case {
  const char* name;
  uint8_t check_state;
  std::vector<int> keys;
  int result;
  uint8_t check_after;
};

TEST_F(EditLineTest, DialogFocusLoop) {
  // The first Tab leaves the text with Ok still focused; further Tabs alternate between Cancel and
  // Ok, so two Tabs end on Cancel and three on Ok. The focused button decides between 1 and -1.
  // Space flips the check box, so twice from 1 gives 1 again.
  const dialog_case cases[] = {
      {"Enter with Ok focused accepts", no_check_box, text_keys("abc") + std::vector<int>{13}, 1,
       no_check_box},
      {"Enter with Cancel focused cancels", no_check_box,
       text_keys("abc") + std::vector<int>{9, 9, 13, 13}, -1, no_check_box},
      {"Tab twice in the loop comes back to Ok", no_check_box,
       text_keys("abc") + std::vector<int>{9, 9, 9, 13, 13}, 1, no_check_box},
      {"Right arrow moves the button focus too", no_check_box,
       text_keys("abc") + std::vector<int>{9, right, 13, 13}, -1, no_check_box},
      {"Space toggles the check box", 0, text_keys("abc") + std::vector<int>{9, ' ', 13, 13}, 1,
       1},
      {"Space twice", 1, text_keys("abc") + std::vector<int>{9, ' ', ' ', 27, 13}, 1, 1},
      {"Up leaves the loop at once", 0,
       text_keys("abc") + std::vector<int>{9, -scan_up, 'd', 13}, 1, 0},
  };
  for (const dialog_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp comes first and the check state is set after it, so that the fresh layout does not
    // replace the state of the case.
    dialog_layout.check_state = c.check_state;
    queue_script(c.keys);
    char out[edit_line_buffer] = "unchanged", last[edit_line_buffer] = "";
    int result = edit_line(5, 7, 30, out, false, last, "", check_and_buttons, true, false, false,
                           false);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dialog_layout.check_state, c.check_after);
    if (c.check_after != no_check_box) {
      // The mark is looked up one row above check_y, which counts rows from 1, while check_x is
      // the column itself.
      EXPECT_EQ(screen_cells(dialog_layout.check_x, dialog_layout.check_y - 1, 1),
                c.check_after ? "X" : " ");
    }
    if (result == 1) {
      // Only the first three characters are compared, because the case that leaves the loop with
      // Up types a further 'd' before Enter.
      EXPECT_EQ(std::string(out).substr(0, 3), "abc");
    } else {
      EXPECT_STREQ(out, "unchanged");
    }
  }
}

TEST_F(EditLineTest, DialogButtonsFollowThePointerAndClicks) {
  attach_mouse();
  dialog_layout.check_state = no_check_box;
  begin_typing();
  queue_text("abc");
  // Cancel sits at column 62 on row 10: pointing moves the focus, a click ends the line.
  queue_mouse(64, 10, 0);
  queue_pause();
  queue_mouse(64, 10, 1);
  queue_mouse(64, 10, 0);
  char out[edit_line_buffer] = "unchanged", last[edit_line_buffer] = "";
  EXPECT_EQ(edit_line(5, 7, 30, out, false, last, "", check_and_buttons, true, false, false,
                      false),
            -1);
  EXPECT_EQ(dialog_layout.focus, 1);
  EXPECT_STREQ(out, "unchanged");
}

TEST_F(EditLineTest, ClickOnOkAccepts) {
  attach_mouse();
  dialog_layout.check_state = no_check_box;
  begin_typing();
  queue_text("abc");
  // Column 7 lies on the Ok button, which starts at column 5. The click ends the line by itself:
  // no Enter is queued, and the typed text is still accepted.
  queue_mouse(7, 10, 1);
  queue_mouse(7, 10, 0);
  char out[edit_line_buffer] = "", last[edit_line_buffer] = "";
  EXPECT_EQ(edit_line(5, 7, 30, out, false, last, "", check_and_buttons, true, false, false,
                      false),
            1);
  EXPECT_STREQ(out, "abc");
}

}  // namespace
