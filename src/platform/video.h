// The emulated 80 x 25 colour text screen and the console services written over it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct video_cell {
  uint8_t ch;    // code page 437 character
  uint8_t attr;  // low nibble foreground, high nibble background (bit 7 bright, never blink)
};

// ---- Direct cell access (0-based column x, row y). Writing a cell directly is what
// makes the terminal presenter take the full screen.
void video_put(int x, int y, uint8_t ch, uint8_t attr);
// `count` cells of one row from column x on, as video_put one after the other would
// write them (cells off the screen are left out).
void video_put_run(int x, int y, const uint8_t* chars, size_t count, uint8_t attr);
void video_put_attr(int x, int y, uint8_t attr);
video_cell video_get(int x, int y);
// Of the cells x..last of row y, the first whose foreground (low nibble) is, or with
// `equal` false is not, `foreground`; last + 1 when there is none. Cells off the screen
// have none.
int video_find_foreground(int x, int last, int y, uint8_t foreground, bool equal);
void video_reset();     // blank screen in attribute 7, whole-screen window, cursor home
void video_present();   // shows changed cells (the presenter may ignore it)
bool video_direct_drawn();  // true once a cell has been written directly
// How many times each cell was written directly since the last clear: the benchmarks
// check with it that moving the cursor redraws only the rows that change.
uint32_t video_write_count(int x, int y);
void video_clear_write_counts();
// For presenters: the cursor's screen cell (0-based).
void video_cursor(int* x, int* y);

// ---- Console services (text window in 1-based screen coordinates, cursor relative
// to the window, as DOS compilers' console libraries had them).
void con_window(int left, int top, int right, int bottom);
void con_get_window(int* left, int* top, int* right, int* bottom);
void con_text_attr(uint8_t attr);
uint8_t con_get_attr();
void con_text_color(uint8_t foreground);   // low nibble only
void con_goto(int x, int y);               // window-relative, 1-based
int con_where_x();
int con_where_y();
// Writes text at the cursor: "\r" to column 1, "\n" one row down (column kept), "\b" one
// column back; other bytes are characters; wraps at the window's right edge and scrolls
// the window at its bottom.
void con_putch(char c);
void con_write(const char* bytes, size_t count);
void con_puts(const char* text);
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_clear();                          // window to blanks in the current attribute
void con_clear_eol();
void con_insert_line();                    // blank line at the cursor row, rest moves down
void con_delete_line();                    // the cursor row goes, rest moves up, blank at the bottom
// Save and restore a rectangle (1-based screen coordinates, inclusive); buffer holds
// (right-left+1)*(bottom-top+1) cells.
void con_save_rect(int left, int top, int right, int bottom, video_cell* buffer);
void con_restore_rect(int left, int top, int right, int bottom, const video_cell* buffer);
enum cursor_shape_kind : int { cursor_none = 0, cursor_solid = 1, cursor_normal = 2 };
void con_cursor_shape(cursor_shape_kind shape);
cursor_shape_kind con_get_cursor_shape();

// ---- Standard output: text the program prints itself (usage, separator lines).
// Converted to the host's conventions (code page 437 to UTF-8, CR LF to LF).
void std_write(const char* bytes, size_t count);
int std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Presenters: who shows the screen to the person.
// The console hands a row over when the cursor leaves it (line feed, wrap, scroll, a
// move to another row, a new window, a clear, an inserted or deleted line), before
// standard output is written, and at presenter_finish: the row the cursor was on, if
// any console output (a lone "\r\n" included) reached it since it was last handed
// over. The plain presenter prints each such row as one line of UTF-8, so a line
// rewritten with "\r" is printed once, as it ended; direct cell writes print nothing.
struct presenter_ops {
  // The console finished a row of text (cursor left it, or the program ends): `text` is
  // the row's final content inside the window, trailing blanks removed, code page 437.
  void (*console_line)(const std::string& text);
  // The console wrote text on the row it is on (for presenters that show it live).
  void (*console_progress)(const std::string& row_text);
  void (*standard_output)(const char* bytes, size_t count);  // raw code page 437 bytes
  void (*first_direct_draw)();                 // a cell was written directly for the first time
  void (*present)();                           // show changed cells
  void (*finish)(bool keep_picture);           // end of program; keep_picture in command-line mode
};
void presenter_install(const presenter_ops* ops);   // nullptr: plain presenter
const presenter_ops* plain_presenter();
// The plain presenter writes its lines to standard output, or to `out` when set (tests).
void plain_presenter_set_stream(FILE* out);
void presenter_finish(bool keep_picture);           // flushes the pending console row first
// True when the installed presenter shows the cells to the person (the terminal
// presenter); the plain presenter shows none, so nobody can read a box there.
bool presenter_shows_cells();

// Text conversion for host output: code page 437 to UTF-8 and CR LF to LF.
std::string host_text(const char* bytes, size_t count);
// Helpers for tests: one row as UTF-8 text without its trailing blanks, the screen as
// 25 such rows each ended by "\n", and one cell's attribute.
std::string screen_text_row(int y);
std::string screen_text();
uint8_t screen_attr(int x, int y);

// Called before anything reads or writes the screen, the console window or standard
// output through these services (nullptr: nothing). Work whose lines are still to be
// shown (files packed ahead on other threads) sets it to show them first, so that
// every line and box comes in the order one thread gives them.
void set_before_screen_use(void (*hook)());
// Runs that hook now (before a question that reads the keyboard, not the screen).
void screen_catch_up();
