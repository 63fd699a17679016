// The cell array and the console services over it, and the plain presenter's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/video.h"

namespace {

class console : public ::testing::Test {
 protected:
  void SetUp() override {
    presenter_install(nullptr);
    video_reset();
    out = open_memstream(&buffer, &size);
    plain_presenter_set_stream(out);
  }
  void TearDown() override {
    video_reset();
    plain_presenter_set_stream(nullptr);
    std::fclose(out);
    std::free(buffer);
  }
  // What the plain presenter has written so far.
  std::string printed() {
    std::fflush(out);
    return std::string(buffer, size);
  }
  FILE* out = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
};

// A console window of a table of cases (1-based screen cells).
struct window_case {
  const char* name;
  int left, top, right, bottom;
};

}  // namespace

TEST_F(console, carriage_return_line_feed_and_backspace) {
  con_puts("abcdef\rXY");
  EXPECT_EQ(screen_text_row(0), "XYcdef");
  con_puts("\n12");  // down one row, column kept
  EXPECT_EQ(screen_text_row(1), "  12");
  con_puts("\b\bZ\b\b\b\b\bW");  // back stops at the first column
  EXPECT_EQ(screen_text_row(1), "W Z2");
  EXPECT_EQ(con_where_x(), 2);
  EXPECT_EQ(con_where_y(), 2);
}

TEST_F(console, window_wraps_and_scrolls_inside_itself) {
  con_text_attr(0x8F);
  con_window(4, 3, 8, 4);  // five columns, two rows
  con_puts("abcdefghij");
  // The tenth character wrapped at the bottom right: the window scrolled at once.
  EXPECT_EQ(screen_text_row(2), "   fghij");
  EXPECT_EQ(screen_text_row(3), "");
  EXPECT_EQ(con_where_x(), 1);
  EXPECT_EQ(con_where_y(), 2);
  EXPECT_EQ(screen_text_row(4), "");
  con_puts("k\r\n");
  EXPECT_EQ(screen_text_row(2), "   k");
  EXPECT_EQ(screen_text_row(3), "");
  EXPECT_EQ(screen_attr(3, 3), 0x8F);  // scrolled-in rows take the current attribute
  EXPECT_EQ(screen_attr(2, 3), 0x07);  // outside the window nothing changed
  int l, t, r, b;
  con_get_window(&l, &t, &r, &b);
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{4, 3, 8, 4}));
}

TEST_F(console, goto_clear_insert_and_rectangles) {
  con_window(2, 2, 10, 5);
  con_goto(3, 2);
  con_puts("x");
  EXPECT_EQ(video_get(3, 2).ch, 'x');  // window (3,2) is cell (3,2) counted from 0 at (2,2)
  con_goto(20, 1);                     // outside the window: ignored
  EXPECT_EQ(con_where_x(), 4);
  con_goto(1, 1);
  con_puts("abcdefghi");  // fills the first row exactly, cursor to the next
  con_goto(4, 1);
  con_clear_eol();
  EXPECT_EQ(screen_text_row(1), " abc");
  con_goto(1, 2);
  con_insert_line();
  EXPECT_EQ(screen_text_row(2), "");
  EXPECT_EQ(screen_text_row(3), "   x");
  con_delete_line();
  EXPECT_EQ(screen_text_row(2), "   x");

  video_cell saved[9 * 4];
  con_save_rect(2, 2, 10, 5, saved);
  con_clear();
  EXPECT_EQ(screen_text_row(1), "");
  EXPECT_EQ(con_where_x(), 1);
  con_restore_rect(2, 2, 10, 5, saved);
  EXPECT_EQ(screen_text_row(1), " abc");
  EXPECT_EQ(screen_text_row(2), "   x");

  con_cursor_shape(cursor_none);
  EXPECT_EQ(con_get_cursor_shape(), cursor_none);
  con_text_attr(0x4F);
  con_text_color(0x0E);
  EXPECT_EQ(con_get_attr(), 0x4E);
}

TEST_F(console, direct_cells_and_the_screen_as_text) {
  EXPECT_FALSE(video_direct_drawn());
  video_put(0, 0, 0xC9, 0x7F);  // ╔
  video_put(79, 24, 0xFE, 0x1E);
  video_put(80, 0, 'x', 7);  // off the screen: ignored
  video_put_attr(0, 0, 0x4F);
  EXPECT_TRUE(video_direct_drawn());
  EXPECT_EQ(screen_text_row(0), "╔");
  EXPECT_EQ(screen_attr(0, 0), 0x4F);
  std::string text = screen_text();
  EXPECT_EQ(text.substr(text.size() - 4), "■\n");
  EXPECT_EQ(printed(), "");  // the plain presenter shows no cells
}

TEST_F(console, plain_presenter_prints_each_row_once_in_its_final_state) {
  con_window(4, 3, 77, 5);
  con_puts(" Extracting A.TXT \r");
  con_puts(" Extracting B.TXT \r");
  EXPECT_EQ(printed(), "");  // the row is still being written
  con_goto(67, con_where_y());
  con_puts("Ok!");
  con_puts("\r\n");
  EXPECT_EQ(printed(), " Extracting B.TXT" + std::string(49, ' ') + "Ok!\n");

  con_puts("\r\n");  // an empty row that got console text is an empty line
  con_puts("caf\x82 \xC4\xC4\r\n");
  con_puts("scrolls");
  std_write("sep\r\nline\r", 10);  // the pending row goes first; CR LF becomes LF
  std_write("\n", 1);
  con_puts("\r\nlast");  // ends the row already printed: not printed again
  presenter_finish(false);
  EXPECT_EQ(printed(), " Extracting B.TXT" + std::string(49, ' ') +
                           "Ok!\n"
                           "\n"
                           "café ──\n"
                           "scrolls\n"
                           "sep\nline\n"
                           "last\n");
}

TEST_F(console, wrapped_text_becomes_one_line_per_row) {
  con_window(1, 1, 10, 2);
  con_puts("0123456789abc");
  con_goto(1, 1);  // moving to another row hands the row over
  con_puts("X");
  presenter_finish(false);
  EXPECT_EQ(printed(), "0123456789\nabc\nX123456789\n");
}

namespace {
std::vector<std::string> lines, progress;
int direct_draws = 0;
const presenter_ops recording = {
    .console_line = [](const std::string& t) { lines.push_back(t); },
    .console_progress = [](const std::string& t) { progress.push_back(t); },
    .standard_output = nullptr,
    .first_direct_draw = [] { ++direct_draws; },
    .present = nullptr,
    .finish = nullptr,
};
}  // namespace

TEST_F(console, an_installed_presenter_gets_rows_progress_and_the_first_direct_draw) {
  lines.clear();
  progress.clear();
  direct_draws = 0;
  presenter_install(&recording);
  con_puts("ab\r");
  con_puts("c");
  video_put(5, 5, 'x', 7);
  video_put(6, 5, 'y', 7);
  con_puts("\r\n");
  presenter_install(nullptr);
  EXPECT_EQ(progress, (std::vector<std::string>{"ab", "cb"}));  // after the line feed nothing is pending
  EXPECT_EQ(lines, std::vector<std::string>{"cb"});
  EXPECT_EQ(direct_draws, 1);
}

TEST_F(console, scrolling_moves_the_window_rows_only_and_blanks_in_the_current_attribute) {
  const window_case cases[] = {
      {"whole screen", 1, 1, 80, 25},
      {"work window", 4, 3, 77, 17},
      {"one row", 2, 5, 3, 5},
      {"right edge", 70, 10, 80, 12},
  };
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.name);
    video_reset();
    // Marks on every cell left and right of the window's columns.
    for (int y = 0; y < screen_rows; ++y)
      for (int x = 0; x < screen_columns; ++x)
        if (x < c.left - 1 || x >= c.right) video_put(x, y, static_cast<uint8_t>('a' + y), 0x1E);
    con_window(c.left, c.top, c.right, c.bottom);
    const int height = c.bottom - c.top + 1;
    for (int n = 0; n < height + 2; ++n) {
      con_text_attr(static_cast<uint8_t>(0x20 + n));  // each scrolled-in row in another attribute
      con_printf("%c\r\n", '0' + n % 10);
    }
    for (int y = 0; y < screen_rows; ++y)
      for (int x = 0; x < screen_columns; ++x) {
        const video_cell cell = video_get(x, y);
        if (x < c.left - 1 || x >= c.right || y < c.top - 1 || y >= c.bottom) {
          ASSERT_EQ(cell.ch, (x < c.left - 1 || x >= c.right) ? 'a' + y : ' ') << x << "," << y;
          continue;
        }
        // The last row was scrolled in after the last line: blank, in the last attribute.
        // Above it, line n (from 0) in its attribute, on a row blanked by the scroll
        // before it (the first `height` lines were written on the rows as they were).
        const int n = height + 2 - (c.bottom - 1 - y);
        const int blank_attr = n >= height ? 0x20 + n - 1 : 0x07;
        if (y == c.bottom - 1) {
          ASSERT_EQ(cell.ch, ' ') << x << "," << y;
          ASSERT_EQ(cell.attr, 0x20 + height + 1) << x << "," << y;
        } else if (x == c.left - 1) {
          ASSERT_EQ(cell.ch, '0' + n % 10) << x << "," << y;
          ASSERT_EQ(cell.attr, 0x20 + n) << x << "," << y;
        } else {
          ASSERT_EQ(cell.ch, ' ') << x << "," << y;
          ASSERT_EQ(cell.attr, blank_attr) << x << "," << y;
        }
      }
  }
}

namespace {

// A drawing script for the test below. `settle` is called after every step: the eager
// run reads the whole screen there, so no drawing stays unwritten past its step.
using drawing_script = void (*)(void (*settle)(), std::vector<int>& found);

void put_run(int x, int y, const char* text, uint8_t attr) {
  video_put_run(x, y, reinterpret_cast<const uint8_t*>(text), std::strlen(text), attr);
}

void read_whole_screen() {
  for (int y = 0; y < screen_rows; ++y)
    for (int x = 0; x < screen_columns; ++x) (void)video_get(x, y);
}

void no_settling() {}

// Every cell and write count, as a reader sees them.
std::vector<uint32_t> screen_state_now() {
  std::vector<uint32_t> state;
  for (int y = 0; y < screen_rows; ++y)
    for (int x = 0; x < screen_columns; ++x) {
      const video_cell c = video_get(x, y);
      state.push_back(static_cast<uint32_t>(c.ch) | static_cast<uint32_t>(c.attr) << 8);
      state.push_back(video_write_count(x, y));
    }
  return state;
}

}  // namespace

// Runs drawn where others were drawn are put into the cells only when something reads,
// shows or changes them: whatever reads them at any step sees the cells and write
// counts that drawing each run at once gives.
TEST_F(console, runs_drawn_over_again_read_back_as_drawn_with_every_drawing_counted) {
  struct script_case {
    const char* name;
    drawing_script script;
  };
  const script_case cases[] = {
      {"bars reset, filled and labelled entry after entry",
       [](void (*settle)(), std::vector<int>& found) {
         video_put(0, 0, 'x', 7);
         for (int entry = 0; entry < 40; ++entry) {
           put_run(4, 21, std::string(33, '\xB1').c_str(), 0x07);
           settle();
           put_run(33, 20, "  0%", 0x8E);
           settle();
           found.push_back(video_find_foreground(4, 36, 21, 14, true));
           put_run(4, 21, std::string(static_cast<size_t>(1 + entry % 33), '\xDB').c_str(), entry % 5 ? 0x82 : 0x8E);
           settle();
           put_run(3, 20, (" NAME" + std::to_string(entry) + "               100%").c_str(), 0x8E);
           settle();
           put_run(43, 21, std::string(static_cast<size_t>(1 + entry / 3), '\xDB').c_str(), 0x82);
           settle();
           found.push_back(video_find_foreground(43, 75, 21, 2, false));
           put_run(42, 20, (" Files    " + std::to_string(entry) + " from 40       50%").c_str(), 0x8E);
           settle();
         }
       }},
      {"runs over part of held runs, over the whole of them, beside them, off the screen",
       [](void (*settle)(), std::vector<int>& found) {
         video_put(79, 24, 'x', 7);
         put_run(10, 5, "abcdefgh", 0x1E);
         settle();
         put_run(12, 5, "XY", 0x2F);
         settle();
         put_run(18, 5, "ij", 0x1E);
         settle();
         found.push_back(video_find_foreground(0, 30, 5, 15, true));
         found.push_back(video_find_foreground(11, 30, 5, 14, false));
         put_run(8, 5, "0123456789ABCDEF", 0x3A);
         settle();
         put_run(9, 5, "zz", 0x4B);
         settle();
         put_run(20, 10, "0123456789", 0x1E);
         settle();
         put_run(22, 10, "ab", 0x1E);  // inside it, in its attribute
         settle();
         put_run(29, 10, "c", 0x1E);
         settle();
         put_run(24, 10, "de", 0x2E);  // inside it, in another attribute
         settle();
         put_run(-3, 6, "left edge", 0x1E);
         settle();
         put_run(75, 6, "right edge", 0x1E);
         settle();
         found.push_back(video_find_foreground(74, 82, 6, 14, false));
         found.push_back(video_find_foreground(-2, 3, 6, 14, true));
         for (int x = 0; x < 70; x += 7) {  // more places than are held at once
           put_run(x, 7, "1234567", static_cast<uint8_t>(0x10 + x / 7));
           settle();
         }
         for (int x = 0; x < 70; x += 7) {
           put_run(x, 7, "abcdefg", static_cast<uint8_t>(0x20 + x / 7));
           settle();
         }
       }},
      {"console text, scrolling and lines over held runs",
       [](void (*settle)(), std::vector<int>& found) {
         video_put(0, 0, 'x', 7);
         for (int y = 1; y < 6; ++y) {
           put_run(2, y, "held run", static_cast<uint8_t>(0x10 + y));
           settle();
           put_run(2, y, "held again", static_cast<uint8_t>(0x20 + y));
           settle();
         }
         con_window(1, 2, 40, 4);
         con_puts("text\r\nmore text\r\nand more\r\n");
         settle();
         put_run(3, 1, "held in the window", 0x5E);
         settle();
         put_run(3, 2, "held below it", 0x5E);
         settle();
         con_puts("scrolled\r\n");  // the window scrolls
         settle();
         put_run(0, 3, "held on the console's row", 0x6E);
         settle();
         con_puts("over");
         settle();
         found.push_back(video_find_foreground(0, 30, 3, 14, true));
         con_goto(1, 1);
         put_run(3, 2, "held", 0x5E);
         settle();
         con_insert_line();
         settle();
         con_goto(3, 2);
         put_run(10, 2, "held", 0x4E);
         settle();
         con_clear_eol();
         settle();
         put_run(2, 5, "row five", 0x7E);
         settle();
         found.push_back(video_find_foreground(0, 20, 2, 14, true));
       }},
      {"rectangles, cells and cleared counts over held runs",
       [](void (*settle)(), std::vector<int>& found) {
         video_put(0, 0, 'x', 7);
         put_run(2, 5, "row five", 0x7E);
         settle();
         put_run(2, 6, "row six", 0x7E);
         settle();
         video_cell saved[6 * 3];
         con_save_rect(1, 5, 6, 7, saved);
         put_run(0, 5, "over the saved cells", 0x4F);
         settle();
         con_restore_rect(1, 5, 6, 7, saved);
         settle();
         put_run(10, 8, "cells", 0x1E);
         settle();
         video_put(11, 8, '!', 0x2E);
         settle();
         put_run(30, 8, "CELLS", 0x3E);
         settle();
         video_put_attr(32, 8, 0x4C);
         settle();
         found.push_back(video_find_foreground(0, 40, 8, 12, true));
         put_run(10, 9, "counts", 0x1E);
         settle();
         video_clear_write_counts();
         settle();
         put_run(10, 9, "counts", 0x2E);
         settle();
       }},
      {"a cleared screen over held runs",
       [](void (*settle)(), std::vector<int>&) {
         video_put(0, 0, 'x', 7);
         put_run(10, 9, "held", 0x2E);
         settle();
         con_window(4, 3, 77, 17);
         con_clear();
         settle();
         put_run(20, 9, "cleared", 0x2E);
         settle();
         put_run(5, 12, "before the reset", 0x1E);
         settle();
         video_reset();
         video_put(0, 0, 'y', 7);
         put_run(5, 13, "after it", 0x1E);
         settle();
       }},
  };
  for (const script_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> state[2];
    std::vector<int> found[2];
    std::string text[2];
    for (int eager = 0; eager < 2; ++eager) {
      video_reset();
      video_clear_write_counts();
      c.script(eager ? read_whole_screen : no_settling, found[eager]);
      state[eager] = screen_state_now();
      text[eager] = screen_text();
    }
    EXPECT_EQ(found[0], found[1]);
    EXPECT_EQ(text[0], text[1]);
    ASSERT_EQ(state[0].size(), state[1].size());
    for (size_t i = 0; i < state[0].size(); ++i)
      ASSERT_EQ(state[0][i], state[1][i]) << (i % 2 ? "write count" : "cell") << " at " << i / 2 % screen_columns
                                          << "," << i / 2 / screen_columns;
  }
}

// The same drawings checked cell by cell against what they draw: the last run at each
// place, one count for each drawing, found foregrounds that see the held runs.
TEST_F(console, held_runs_give_the_last_drawing_and_all_the_counts) {
  video_put(0, 0, 'x', 7);
  for (int n = 1; n <= 5; ++n) put_run(4, 21, std::string(33, static_cast<char>('0' + n)).c_str(), static_cast<uint8_t>(n));
  put_run(33, 20, "  0%", 0x8E);
  put_run(3, 20, " LABEL                              ", 0x8E);  // covers "  0%" whole
  put_run(5, 20, "xy", 0x8E);                                   // inside the label, in its attribute
  put_run(6, 21, "abc", 0x0E);                                  // over part of the held bar
  EXPECT_EQ(video_find_foreground(4, 36, 21, 14, true), 6);
  EXPECT_EQ(video_find_foreground(6, 36, 21, 14, false), 9);
  for (int x = 4; x <= 36; ++x) {
    SCOPED_TRACE(x);
    const bool abc = x >= 6 && x < 9;
    EXPECT_EQ(video_get(x, 21).ch, abc ? "abc"[x - 6] : '5');
    EXPECT_EQ(video_get(x, 21).attr, abc ? 0x0E : 5);
    EXPECT_EQ(video_write_count(x, 21), abc ? 6u : 5u);
    EXPECT_EQ(video_write_count(x, 20), x >= 33 || x == 5 || x == 6 ? 2u : 1u);
  }
  EXPECT_EQ(screen_text_row(20), "    LxyEL");
}

// Text written at once fills the cells and prints the lines that the same bytes written
// one at a time do: runs of ordinary bytes are stored 16 at a time, and a byte that moves
// the cursor or ends a row may fall anywhere among them.
TEST_F(console, text_written_at_once_is_what_its_bytes_written_one_by_one_give) {
  const window_case windows[] = {
      {"whole screen", 1, 1, 80, 25},
      {"work window", 4, 3, 77, 17},
      {"narrow", 10, 5, 30, 7},
  };
  const std::string words = "Testing  SMALL\\D000\\F0000.TXT and a long name that runs on past the window's edge ";
  for (const window_case& w : windows)
    for (const char special : {'\r', '\n', '\b', '\a', '\t', '\0', '\xDB'})
      for (size_t at = 0; at < 40; at += 3) {
        SCOPED_TRACE(std::string(w.name) + ", byte " + std::to_string(static_cast<uint8_t>(special)) + " at " +
                     std::to_string(at));
        std::string text = words + words;
        text[at] = special;
        text[at + 21] = special;
        std::string printed_text[2], screen[2];
        for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
          video_reset();
          std::fflush(out);
          const size_t printed_before = size;
          con_window(w.left, w.top, w.right, w.bottom);
          con_text_attr(0x8F);
          con_puts("\r\n");
          if (one_by_one)
            for (const char c : text) con_putch(c);
          else
            con_write(text.data(), text.size());
          con_puts("\r\n");
          screen[one_by_one] = screen_text();
          for (int y = 0; y < screen_rows; ++y)
            for (int x = 0; x < screen_columns; ++x) screen[one_by_one] += static_cast<char>(screen_attr(x, y));
          presenter_finish(false);
          printed_text[one_by_one] = printed().substr(printed_before);
        }
        EXPECT_EQ(screen[0], screen[1]);
        EXPECT_EQ(printed_text[0], printed_text[1]);
      }
}
