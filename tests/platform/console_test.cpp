// The cell array and the console services over it, and the plain presenter's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
  struct row_case {
    const char* name;
    int left, top, right, bottom;
  };
  const row_case cases[] = {
      {"whole screen", 1, 1, 80, 25},
      {"work window", 4, 3, 77, 17},
      {"one row", 2, 5, 3, 5},
      {"right edge", 70, 10, 80, 12},
  };
  for (const row_case& c : cases) {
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
