// The emulated 80 x 25 text screen, the console services written over it, and the
// plain presenter that turns console rows into lines on standard output.
//
// Console rows reach the presenter as finished lines: the row the cursor is on becomes
// pending when console text is written to it, and is handed over when the console
// leaves it (line feed, wrap, scroll, a move to another row, text written on another
// row or in another window's columns, a clear) or when the program ends. A line
// rewritten with "\r" is therefore handed over once, in the state the screen shows
// last. A box that opens and closes while a row is pending (the window changes for
// the box and back) leaves it pending: handing it over then would print it twice once
// the line goes on. Only one row can be pending: leaving hands it over.
#include "platform/video.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/dos_paths.h"

// The 16-byte paths below read and write cells as byte pairs, the character first.
static_assert(sizeof(video_cell) == 2 && offsetof(video_cell, ch) == 0);

namespace {

struct screen_state {
  video_cell cells[screen_rows][screen_columns];
  bool direct_drawn = false;
  int left = 1, top = 1, right = screen_columns, bottom = screen_rows;  // window, 1-based screen cells
  int cx = 1, cy = 1;                                                 // cursor, 1-based in the window
  uint8_t attr = 7;
  cursor_shape_kind shape = cursor_normal;
  int pending_row = -1;  // 0-based screen row holding console text not yet handed over
  int pending_left = 1, pending_right = screen_columns;  // the window columns it was written in
  // A box cleared its window over the pending row: the row's text as the console left
  // it, until the console writes on it again (close_box has put the cells back then).
  bool pending_covered = false;
  std::string pending_snapshot;
  screen_state() { blank_all(); }
  void blank_all() {
    for (auto& row : cells)
      for (video_cell& c : row) c = {' ', 7};
  }
};
screen_state screen;
uint32_t write_counts[screen_rows][screen_columns] = {};

// Row runs drawn and not yet put into the cells. The progress bars are drawn anew for
// every entry and drawn over again before anything reads or shows them: a run drawn
// where the same run was drawn before only takes its place (a run inside one, in its
// attribute, only changes its characters and counts its cells), and the cells, with
// the write counts of every drawing a run stands for, are written when anything reads,
// shows or changes the cells of its row, or draws over part of it. Held runs never
// overlap.
struct held_run {
  int x = 0, y = 0, count = 0;
  uint8_t attr = 0;
  uint32_t drawings = 0;
  uint8_t chars[screen_columns] = {};
};
constexpr int held_most = 6;
held_run held[held_most];
int held_count = 0;
uint32_t held_rows = 0;  // bit y: a run of row y is held

void forget_held(int i) {
  held[i] = held[held_count - 1];
  --held_count;
  held_rows = 0;
  for (int k = 0; k < held_count; ++k) held_rows |= 1u << held[k].y;
}

void put_held(int i) {
  const held_run& r = held[i];
  video_cell* cells = &screen.cells[r.y][r.x];
  uint32_t* counts = &write_counts[r.y][r.x];
  for (int k = 0; k < r.count; ++k) {
    cells[k] = {r.chars[k], r.attr};
    counts[k] += r.drawings;
  }
  forget_held(i);
}

// Before the cells of rows first..last are read or changed.
void release_rows(int first, int last) {
  if (held_rows == 0) return;
  for (int i = held_count - 1; i >= 0; --i)
    if (held[i].y >= first && held[i].y <= last) put_held(i);
}
void release_row(int row) {
  if (held_rows >> row & 1u) release_rows(row, row);
}
void release_all() { release_rows(0, screen_rows - 1); }

// A run about to be drawn at [first, end) of row y: held runs it covers whole are only
// counted, those it covers in part are put in place. True when a held run has exactly
// its place and took the drawing.
bool hold_run(int first, int end, int y, const uint8_t* chars, uint8_t attr) {
  const int count = end - first;
  for (int i = held_count - 1; i >= 0; --i) {
    held_run& r = held[i];
    if (r.y != y || r.x >= end || r.x + r.count <= first) continue;
    if (r.x == first && r.count == count) {
      std::memcpy(r.chars, chars, static_cast<size_t>(count));
      r.attr = attr;
      ++r.drawings;
      return true;
    }
    if (r.attr == attr && r.x <= first && r.x + r.count >= end) {  // inside it, in its attribute
      std::memcpy(r.chars + (first - r.x), chars, static_cast<size_t>(count));
      for (int x = first; x < end; ++x) ++write_counts[y][x];
      return true;
    }
    if (r.x >= first && r.x + r.count <= end) {
      for (int k = 0; k < r.count; ++k) write_counts[y][r.x + k] += r.drawings;
      forget_held(i);
    } else {
      put_held(i);
    }
  }
  if (held_count == held_most) return false;
  held_run& r = held[held_count++];
  r.x = first;
  r.y = y;
  r.count = count;
  r.attr = attr;
  r.drawings = 1;
  std::memcpy(r.chars, chars, static_cast<size_t>(count));
  held_rows |= 1u << y;
  return true;
}

const presenter_ops* installed_presenter = nullptr;

const presenter_ops& presenter() { return installed_presenter ? *installed_presenter : *plain_presenter(); }

int window_width() { return screen.right - screen.left + 1; }
int window_height() { return screen.bottom - screen.top + 1; }
int cursor_row() { return screen.top - 1 + screen.cy - 1; }

// The row's text between window columns left and right, trailing blanks removed, code
// page 437.
void row_text_into(std::string& text, int row, int left, int right) {
  const video_cell* cells = screen.cells[row];
  int end = right;
  while (end >= left && (cells[end - 1].ch == ' ' || cells[end - 1].ch == 0)) --end;
  text.resize(static_cast<size_t>(end >= left ? end - left + 1 : 0));
  char* out = text.data();  // through a pointer the compiler need not reload per character
  int x = left - 1;
#ifdef __SSE2__
  // 16 cells at a time: the character bytes of the cells, packed.
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (; x + 16 <= end; x += 16, out += 16) {
    const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x)), low_bytes);
    const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x + 8)), low_bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
  }
  // The last few cells of a long row: the 16 that end it, over the bytes stored already.
  if (x < end && end - (left - 1) >= 16) {
    const int back = 16 - (end - x);
    const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + end - 16)), low_bytes);
    const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + end - 8)), low_bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), _mm_packus_epi16(first, second));
    x = end;
  }
#endif
  for (; x < end; ++x) *out++ = static_cast<char>(cells[x].ch);
}

// The pending row's text, into `text` (whose storage a caller may keep from line to line).
void pending_text_into(std::string& text) {
  if (screen.pending_covered)
    text = screen.pending_snapshot;
  else
    row_text_into(text, screen.pending_row, screen.pending_left, screen.pending_right);
}

std::string pending_text() {
  std::string text;
  pending_text_into(text);
  return text;
}

// A row handed over early (standard output was written while it was pending) and
// what it said then: if the cursor goes on to end it unchanged, it is not repeated.
int early_row = -1;
std::string early_text;

void emit_pending() {
  if (screen.pending_row < 0) return;
  int row = screen.pending_row;
  // Kept, and never destroyed: a line's text needs no allocation of its own, and the
  // rows still pending at exit are handed over after static objects are gone.
  static std::string& text = *new std::string;
  pending_text_into(text);
  screen.pending_row = -1;
  bool repeat = row == early_row && text == early_text;
  early_row = -1;
  if (!repeat && presenter().console_line) presenter().console_line(text);
}

void emit_pending_early() {
  int row = screen.pending_row;
  if (row < 0) return;
  std::string text = pending_text();
  emit_pending();
  early_row = row;
  early_text = text;
}

// Before a cell of the pending row is drawn over directly (a box, the shell's list): the
// row's console text is kept aside, so what reaches standard output is what the console
// wrote, not what was drawn over it.
void cover_pending(int x, int y) {
  if (y != screen.pending_row || screen.pending_covered) return;
  if (x < screen.pending_left - 1 || x > screen.pending_right - 1) return;
  screen.pending_snapshot = pending_text();
  screen.pending_covered = true;
}

void blank_window_row(int row) {
  release_row(row);
  // A row of blanks in the current attribute, kept: the console blanks a row on every
  // scroll, and a copy is cheaper than a fill of two-byte cells.
  static video_cell blanks[screen_columns];
  static uint8_t blanks_attr = 0;
  if (blanks[0].ch != ' ' || blanks_attr != screen.attr) {
    std::fill(std::begin(blanks), std::end(blanks), video_cell{' ', screen.attr});
    blanks_attr = screen.attr;
  }
  std::memcpy(&screen.cells[row][screen.left - 1], blanks, sizeof(video_cell) * static_cast<size_t>(window_width()));
}

void copy_window_row(int to, int from) {
  release_row(to);
  release_row(from);
  std::memcpy(&screen.cells[to][screen.left - 1], &screen.cells[from][screen.left - 1],
              sizeof(video_cell) * static_cast<size_t>(window_width()));
}

// The progress screens' work window (columns 4 to 77) scrolls once for every entry.
constexpr int work_window_columns = 74;

// Each of `rows` rows of `columns` cells from `row` on takes the cells of the row below.
void move_rows_up(video_cell* row, int rows, size_t columns) {
  for (; rows > 0; --rows, row += screen_columns) std::memcpy(row, row + screen_columns, sizeof(video_cell) * columns);
}

void scroll_window_up() {
  release_rows(screen.top - 1, screen.bottom - 1);
  video_cell* row = &screen.cells[screen.top - 1][screen.left - 1];
  const int rows = screen.bottom - screen.top;
  // At the work window's width the copy has a size the compiler knows: a few 16-byte
  // moves a row instead of a call.
  if (window_width() == work_window_columns)
    move_rows_up(row, rows, work_window_columns);
  else
    move_rows_up(row, rows, static_cast<size_t>(window_width()));
  blank_window_row(screen.bottom - 1);
}

void line_feed() {
  emit_pending();
  if (screen.cy < window_height())
    ++screen.cy;
  else
    scroll_window_up();
}

// One byte of console output; the caller tells the presenter afterwards.
void put_console_byte(char c) {
  int row = cursor_row();
  if (screen.pending_row != row || screen.pending_left != screen.left || screen.pending_right != screen.right)
    emit_pending();
  screen.pending_row = row;
  screen.pending_left = screen.left;
  screen.pending_right = screen.right;
  screen.pending_covered = false;
  release_row(row);
  switch (c) {
    case '\r': screen.cx = 1; break;
    case '\n': line_feed(); break;
    case '\b':
      if (screen.cx > 1) --screen.cx;
      break;
    case '\a': break;  // the bell rings nothing here
    default:
      screen.cells[row][screen.left - 1 + screen.cx - 1] = {static_cast<uint8_t>(c), screen.attr};
      if (++screen.cx > window_width()) {
        screen.cx = 1;
        line_feed();
      }
  }
}

void tell_progress() {
  if (screen.pending_row >= 0 && presenter().console_progress)
    presenter().console_progress(pending_text());
}

bool valid_rect(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= screen_columns && bottom <= screen_rows && left <= right && top <= bottom;
}

// At exit, a row the program left pending still reaches standard output.
bool exit_hook_set = false;
void finish_at_exit() {
  if (!installed_presenter) presenter_finish(false);
}
void ensure_exit_hook() {
  if (exit_hook_set) return;
  exit_hook_set = true;
  std::atexit(finish_at_exit);
}

// ---- The plain presenter.

FILE* plain_stream = nullptr;
bool plain_held_cr = false;  // a CR ended the last output: a LF may follow in the next

FILE* plain_out() { return plain_stream ? plain_stream : stdout; }

void plain_put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), plain_out()); }

void plain_release_cr() {
  if (plain_held_cr) plain_put("\r");
  plain_held_cr = false;
}

void plain_console_line(const std::string& text) {
  plain_release_cr();
  static std::string& line = *new std::string;  // kept from line to line, and at exit
  line.clear();
  cp437_append_utf8(line, text.data(), text.size());
  line += '\n';
  plain_put(line);
}

void plain_standard_output(const char* bytes, size_t count) {
  if (plain_held_cr) {
    plain_held_cr = false;
    if (count == 0 || bytes[0] != '\n') plain_put("\r");
  }
  if (count > 0 && bytes[count - 1] == '\r') {
    plain_held_cr = true;
    --count;
  }
  plain_put(host_text(bytes, count));
}

void plain_finish(bool) {
  plain_release_cr();
  std::fflush(plain_out());
}

const presenter_ops plain_ops = {
    .console_line = plain_console_line,
    .console_progress = nullptr,
    .standard_output = plain_standard_output,
    .first_direct_draw = nullptr,
    .present = nullptr,
    .finish = plain_finish,
};

std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

// ---- The hook that runs before the screen is used.

namespace {
void (*before_screen_use)() = nullptr;
bool in_before_screen_use = false;

// Whoever set the hook may draw from it (what it must show first); that drawing does
// not call it again.
void screen_about_to_be_used() {
  if (!before_screen_use || in_before_screen_use) return;
  in_before_screen_use = true;
  before_screen_use();
  in_before_screen_use = false;
}
}  // namespace

void set_before_screen_use(void (*hook)()) { before_screen_use = hook; }

void screen_catch_up() { screen_about_to_be_used(); }

// ---- Direct cell access.

void video_put(int x, int y, uint8_t ch, uint8_t attr) {
  screen_about_to_be_used();
  if (x < 0 || y < 0 || x >= screen_columns || y >= screen_rows) return;
  release_row(y);
  cover_pending(x, y);
  screen.cells[y][x] = {ch, attr};
  ++write_counts[y][x];
  if (!screen.direct_drawn) {
    screen.direct_drawn = true;
    if (presenter().first_direct_draw) presenter().first_direct_draw();
  }
}

void video_put_run(int x, int y, const uint8_t* chars, size_t count, uint8_t attr) {
  screen_about_to_be_used();
  if (y < 0 || y >= screen_rows || count == 0) return;
  // The cells on the screen: [first, end) of the run's columns.
  const int first = std::max(x, 0);
  const int end = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + static_cast<int64_t>(count), screen_columns));
  if (first >= end) return;
  // Held while the presenter has heard of direct drawing; never on the console's row.
  if (screen.direct_drawn && y != screen.pending_row && hold_run(first, end, y, chars + (first - x), attr)) return;
  release_row(y);
  if (y == screen.pending_row)
    for (int cx = first; cx < end && !screen.pending_covered; ++cx) cover_pending(cx, y);
  video_cell* cells = screen.cells[y];
  uint32_t* counts = write_counts[y];
  int cx = first;
  if (!screen.direct_drawn) {  // the presenter hears of it after the first cell, as with video_put
    cells[cx] = {chars[cx - x], attr};
    ++counts[cx++];
    screen.direct_drawn = true;
    if (presenter().first_direct_draw) presenter().first_direct_draw();
  }
  for (; cx < end; ++cx) {
    cells[cx] = {chars[cx - x], attr};
    ++counts[cx];
  }
}

void video_put_attr(int x, int y, uint8_t attr) {
  if (x < 0 || y < 0 || x >= screen_columns || y >= screen_rows) return;
  release_row(y);
  video_put(x, y, screen.cells[y][x].ch, attr);
}

video_cell video_get(int x, int y) {
  screen_about_to_be_used();
  if (x < 0 || y < 0 || x >= screen_columns || y >= screen_rows) return {' ', 7};
  release_row(y);
  return screen.cells[y][x];
}

int video_find_foreground(int x, int last, int y, uint8_t foreground, bool equal) {
  screen_about_to_be_used();
  for (int cx = x; cx <= last;) {
    if (cx < 0 || y < 0 || cx >= screen_columns || y >= screen_rows) {
      if (!equal) return cx;  // off the screen: no foreground at all
      ++cx;
      continue;
    }
    const held_run* in = nullptr;
    if (held_rows >> y & 1u)
      for (int i = 0; i < held_count && !in; ++i)
        if (held[i].y == y && cx >= held[i].x && cx < held[i].x + held[i].count) in = &held[i];
    const uint8_t attr = in ? in->attr : screen.cells[y][cx].attr;
    if (((attr & 15) == foreground) == equal) return cx;
    cx = in ? in->x + in->count : cx + 1;  // a held run has one attribute throughout
  }
  return last + 1;
}

void video_reset() {
  release_all();  // its write counts stay
  screen = screen_state{};
  early_row = -1;
}

uint32_t video_write_count(int x, int y) {
  if (x < 0 || y < 0 || x >= screen_columns || y >= screen_rows) return 0;
  release_row(y);
  return write_counts[y][x];
}

void video_clear_write_counts() {
  release_all();
  for (auto& row : write_counts)
    for (uint32_t& n : row) n = 0;
}

void video_present() {
  release_all();
  if (presenter().present) presenter().present();
}

bool video_direct_drawn() { return screen.direct_drawn; }

void video_cursor(int* x, int* y) {
  if (x) *x = screen.left - 1 + screen.cx - 1;
  if (y) *y = cursor_row();
}

// ---- Console services.

void con_window(int left, int top, int right, int bottom) {
  screen_about_to_be_used();
  if (!valid_rect(left, top, right, bottom)) return;
  screen.left = left;
  screen.top = top;
  screen.right = right;
  screen.bottom = bottom;
  screen.cx = screen.cy = 1;
}

void con_get_window(int* left, int* top, int* right, int* bottom) {
  screen_about_to_be_used();
  if (left) *left = screen.left;
  if (top) *top = screen.top;
  if (right) *right = screen.right;
  if (bottom) *bottom = screen.bottom;
}

void con_text_attr(uint8_t attr) {
  screen_about_to_be_used();
  screen.attr = attr;
}
uint8_t con_get_attr() { return screen.attr; }
void con_text_color(uint8_t foreground) { screen.attr = static_cast<uint8_t>((screen.attr & 0xF0) | (foreground & 0x0F)); }

void con_goto(int x, int y) {
  screen_about_to_be_used();
  if (x < 1 || y < 1 || x > window_width() || y > window_height()) return;  // as the DOS libraries did: ignored
  if (screen.top - 1 + y - 1 != screen.pending_row) emit_pending();  // leaving the pending row
  screen.cx = x;
  screen.cy = y;
}

int con_where_x() {
  screen_about_to_be_used();
  return screen.cx;
}
int con_where_y() {
  screen_about_to_be_used();
  return screen.cy;
}

void con_putch(char c) {
  screen_about_to_be_used();
  ensure_exit_hook();
  put_console_byte(c);
  tell_progress();
}

// Whether put_console_byte would only store `c` in the cursor's cell (every byte above
// CR is).
bool ordinary_byte(char c) {
  return static_cast<unsigned char>(c) > '\r' || (c != '\r' && c != '\n' && c != '\b' && c != '\a');
}

void con_write(const char* bytes, size_t count) {
  screen_about_to_be_used();
  ensure_exit_hook();
  size_t i = 0;
  while (i < count) {
    // A run of ordinary bytes that ends before the window's last column is what
    // put_console_byte would make of it byte by byte: the row made pending once, the
    // cells stored, the cursor moved on. The byte that wraps goes the long way. `room`:
    // the columns after the cursor's before the window's last, taken before the first
    // byte moves the cursor.
    const size_t room = static_cast<size_t>(std::max(window_width() - screen.cx, 0));
    const size_t limit = std::min(count, i + room);
    const char first = bytes[i++];
    put_console_byte(first);
    if (!ordinary_byte(first) || i >= limit) continue;
    video_cell* cell = &screen.cells[cursor_row()][screen.left - 1 + screen.cx - 1];
    const uint8_t attr = screen.attr;
    const size_t start = i;
#ifdef __SSE2__
    // 16 bytes at a time while none is below 14 (those may move the cursor): each
    // byte beside the attribute makes two cells' 32 bytes.
    const __m128i thirteen = _mm_set1_epi8(13);
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    auto specials = [&](size_t at) {  // bit k: bytes[at + k] may move the cursor
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chars, thirteen), chars)));
    };
    auto store16 = [&](video_cell* to, size_t at) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(chars, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(chars, attrs));
    };
    unsigned special = 0;
    for (; i + 16 <= limit; i += 16, cell += 16) {
      special = specials(i);
      if (special != 0) break;
      store16(cell, i);
    }
    // The ordinary bytes left (up to the run's end or the first that may move the
    // cursor), when the run has 16 before that point, counting its first byte: the 16
    // that end them, over cells that hold the same bytes already.
    if (i < limit && limit >= start + 15) {
      if (special == 0) special = specials(limit - 16) >> (16 - (limit - i));
      const size_t stop = special != 0 ? i + static_cast<size_t>(std::countr_zero(special)) : limit;
      if (stop > i && stop >= start + 15) {
        store16(cell - (i + 16 - stop), stop - 16);
        cell += stop - i;
        i = stop;
      }
    }
#endif
    for (; i < limit && ordinary_byte(bytes[i]); ++i) *cell++ = {static_cast<uint8_t>(bytes[i]), attr};
    screen.cx += static_cast<int>(i - start);
  }
  tell_progress();
}

void con_puts(const char* text) { con_write(text, std::strlen(text)); }

int con_printf(const char* format, ...) {
  screen_about_to_be_used();
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  con_write(text.data(), text.size());
  return static_cast<int>(text.size());
}

// Before the console clears or shifts rows of its window: the pending row is handed
// over when it belongs to this window's text. A box's window drawn over it keeps it
// pending, with its text kept aside while the box covers it.
void window_rows_change(int first_row, int last_row) {
  if (screen.pending_row < 0) return;
  if (screen.pending_left == screen.left && screen.pending_right == screen.right) {
    emit_pending();
    return;
  }
  const bool covered = screen.pending_row >= first_row && screen.pending_row <= last_row &&
                       screen.left <= screen.pending_right && screen.right >= screen.pending_left;
  if (covered && !screen.pending_covered) {
    screen.pending_snapshot = pending_text();
    screen.pending_covered = true;
  }
}

void con_clear() {
  screen_about_to_be_used();
  window_rows_change(screen.top - 1, screen.bottom - 1);
  for (int row = screen.top - 1; row < screen.bottom; ++row) blank_window_row(row);
  screen.cx = screen.cy = 1;
}

void con_clear_eol() {
  screen_about_to_be_used();
  int row = cursor_row();
  release_row(row);
  for (int x = screen.left - 1 + screen.cx - 1; x < screen.right; ++x) screen.cells[row][x] = {' ', screen.attr};
}

void con_insert_line() {
  screen_about_to_be_used();
  window_rows_change(cursor_row(), screen.bottom - 1);
  for (int row = screen.bottom - 1; row > cursor_row(); --row) copy_window_row(row, row - 1);
  blank_window_row(cursor_row());
}

void con_delete_line() {
  screen_about_to_be_used();
  window_rows_change(cursor_row(), screen.bottom - 1);
  for (int row = cursor_row(); row < screen.bottom - 1; ++row) copy_window_row(row, row + 1);
  blank_window_row(screen.bottom - 1);
}

void con_save_rect(int left, int top, int right, int bottom, video_cell* buffer) {
  screen_about_to_be_used();
  if (!valid_rect(left, top, right, bottom)) return;
  release_rows(top - 1, bottom - 1);
  for (int y = top - 1; y < bottom; ++y)
    for (int x = left - 1; x < right; ++x) *buffer++ = screen.cells[y][x];
}

void con_restore_rect(int left, int top, int right, int bottom, const video_cell* buffer) {
  screen_about_to_be_used();
  if (!valid_rect(left, top, right, bottom)) return;
  release_rows(top - 1, bottom - 1);
  for (int y = top - 1; y < bottom; ++y)
    for (int x = left - 1; x < right; ++x) {
      cover_pending(x, y);
      screen.cells[y][x] = *buffer++;
    }
}

void con_cursor_shape(cursor_shape_kind shape) { screen.shape = shape; }
cursor_shape_kind con_get_cursor_shape() { return screen.shape; }

// ---- Standard output and presenters.

void std_write(const char* bytes, size_t count) {
  screen_about_to_be_used();
  emit_pending_early();  // keeps console lines and printed text in the order they were made
  if (presenter().standard_output) presenter().standard_output(bytes, count);
}

int std_printf(const char* format, ...) {
  screen_about_to_be_used();
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  std_write(text.data(), text.size());
  return static_cast<int>(text.size());
}

void presenter_install(const presenter_ops* ops) { installed_presenter = ops; }
const presenter_ops* plain_presenter() { return &plain_ops; }
bool presenter_shows_cells() { return presenter().present != nullptr; }
void plain_presenter_set_stream(FILE* out) { plain_stream = out; }

void presenter_finish(bool keep_picture) {
  emit_pending();
  if (presenter().finish) presenter().finish(keep_picture);
}

// ---- Test helpers.

std::string screen_text_row(int y) {
  if (y < 0 || y >= screen_rows) return {};
  release_row(y);
  std::string text;
  for (const video_cell& c : screen.cells[y]) text += static_cast<char>(c.ch);
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return cp437_to_utf8(text);
}

std::string screen_text() {
  std::string text;
  for (int y = 0; y < screen_rows; ++y) text += screen_text_row(y) + "\n";
  return text;
}

uint8_t screen_attr(int x, int y) { return video_get(x, y).attr; }
