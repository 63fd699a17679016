// The terminal presenter: inline console text, then the full screen through ncursesw with
// code page 437 glyphs and 16 colours, repainting only changed cells; restores the
// terminal on every way out.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_presenter.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/stop_signals.h"
#include "platform/video.h"

namespace {

// Code page 437 as Unicode: the control codes show their graphic glyphs, as the text
// screen displayed them; 0 and 255 are blanks.
constexpr char32_t cp437_low[32] = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t cp437_high[129] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

constexpr int dos_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS colour order to ANSI's

struct terminal_record {
  bool installed = false;
  bool full_screen = false;       // ncurses owns the terminal
  bool too_small = false;         // showing the size message instead of the cells
  bool front_valid = false;       // `front` mirrors what the terminal shows
  video_cell front[screen_rows][screen_columns] = {};
  SCREEN* screen = nullptr;
  termios saved_termios = {};     // the terminal as we found it
  bool have_termios = false;
  bool many_colours = false;      // 16 colours available
  std::string deferred_output;    // program output written while the full screen is up
  int held_errors = -1;           // standard error while the full screen is up (a memory file)
  int saved_stderr = -1;          // the real standard error meanwhile
};
terminal_record term;
volatile sig_atomic_t resized = 0;

// Sequences that put a terminal back in its normal mode: mouse reporting off, colours
// reset, cursor shown, normal screen.
#define TAQ_MOUSE_OFF "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
constexpr char mouse_off_sequence[] = TAQ_MOUSE_OFF;
constexpr char restore_sequence[] = TAQ_MOUSE_OFF "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char mouse_on_sequence[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";

void write_all(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(1, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= size_t(n);
  }
}
void write_str(const std::string& s) { write_all(s.data(), s.size()); }

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void put_back_errors();

// ---- Leaving on a signal: only async-signal-safe calls.
void restore_on_signal(int sig) {
  if (term.full_screen) {
    write_all(restore_sequence, sizeof restore_sequence - 1);
    if (term.have_termios) tcsetattr(0, TCSANOW, &term.saved_termios);
  }
  put_back_errors();
  signal(sig, SIG_DFL);
  raise(sig);
}

// SIGTERM and SIGHUP end a run as a confirmed abort, as without a terminal: the
// operation removes its partial output and the program restores the terminal on its
// way out. A second signal while that is under way ends the program at once.
void stop_on_signal(int sig) {
  if (stop_signal() == 0)
    stop_signal_record(sig);
  else
    restore_on_signal(sig);
}

void note_resize(int) { resized = 1; }

void install_signal_handlers() {
  struct sigaction sa = {};
  sa.sa_handler = restore_on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction stop = {};
  stop.sa_handler = stop_on_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: a blocking read returns and the poll sees the request
  for (int sig : {SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
  struct sigaction winch = {};
  winch.sa_handler = note_resize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, nullptr);
}

// ---- Cells to the terminal.
int colour_pair(uint8_t attr) {
  int fg = attr & 15, bg = attr >> 4;
  if (term.many_colours) return alloc_pair(dos_to_curses_colour(fg), dos_to_curses_colour(bg));
  return alloc_pair(dos_to_ansi[fg & 7], dos_to_ansi[bg & 7]);
}

void put_terminal_cell(int x, int y, video_cell c) {
  wchar_t glyph[2] = {wchar_t(cp437_glyph(c.ch)), 0};
  attr_t a = A_NORMAL;
  if (!term.many_colours && (c.attr & 0x08)) a |= A_BOLD;
  cchar_t cell;
  int pair = colour_pair(c.attr);
  setcchar(&cell, glyph, a, short(0), &pair);  // the extended pair passes through opts
  mvadd_wch(y, x, &cell);
}

void show_too_small(int cols, int rows) {
  erase();
  char msg[120];
  std::snprintf(msg, sizeof msg, "TAQ needs at least 80 x 25; this terminal is %d x %d.", cols,
                rows);
  mvaddnstr(0, 0, msg, cols);
  if (rows > 1) mvaddnstr(1, 0, "Enlarge the window to go on.", cols);
  refresh();
}

void place_cursor() {
  int left, top, right, bottom;
  con_get_window(&left, &top, &right, &bottom);
  int x = left - 1 + con_where_x() - 1;
  int y = top - 1 + con_where_y() - 1;
  cursor_shape_kind shape = con_get_cursor_shape();
  bool on_screen = x >= 0 && x < screen_columns && y >= 0 && y < screen_rows;
  curs_set(!on_screen || shape == cursor_none ? 0 : shape == cursor_solid ? 2 : 1);
  if (on_screen) move(y, x);
}

void check_resize() {
  if (!resized) return;
  resized = 0;
  winsize ws = {};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  clearok(curscr, TRUE);
  term.front_valid = false;
}

void paint() {
  if (!term.full_screen) return;
  check_resize();
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  if (rows < screen_rows || cols < screen_columns) {
    if (!term.too_small) show_too_small(cols, rows);
    term.too_small = true;
    term.front_valid = false;
    return;
  }
  if (term.too_small) {
    term.too_small = false;
    erase();
  }
  bool changed = !term.front_valid;
  for (int y = 0; y < screen_rows; ++y) {
    for (int x = 0; x < screen_columns; ++x) {
      video_cell c = video_get(x, y);
      video_cell& f = term.front[y][x];
      if (term.front_valid && f.ch == c.ch && f.attr == c.attr) continue;
      put_terminal_cell(x, y, c);
      f = c;
      changed = true;
    }
  }
  term.front_valid = true;
  place_cursor();
  (void)changed;
  refresh();
}

// The glyphs go out as UTF-8 whatever the user's locale says about other things.
void use_utf8_characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Lines written to standard error while the full screen is up would be drawn over the
// cells and never repainted; they go to a memory file instead and reach the real standard
// error, in order, once the terminal is back in its normal mode.
void hold_errors() {
  std::fflush(stderr);
  term.held_errors = memfd_create("taq-errors", MFD_CLOEXEC);
  if (term.held_errors < 0) return;
  term.saved_stderr = dup(2);
  if (term.saved_stderr < 0 || dup2(term.held_errors, 2) < 0) {
    if (term.saved_stderr >= 0) close(term.saved_stderr);
    close(term.held_errors);
    term.held_errors = term.saved_stderr = -1;
  }
}

// Puts the real standard error back and copies the held lines to it; only calls that
// are safe in a signal handler.
void put_back_errors() {
  if (term.held_errors < 0) return;
  dup2(term.saved_stderr, 2);
  close(term.saved_stderr);
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(term.held_errors, buffer, sizeof buffer, at)) > 0) {
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(2, buffer + done, size_t(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  close(term.held_errors);
  term.held_errors = term.saved_stderr = -1;
}

void release_errors() {
  std::fflush(stderr);
  put_back_errors();
}

void take_full_screen() {
  if (term.full_screen) return;
  std::fflush(stdout);
  use_utf8_characters();
  term.have_termios = tcgetattr(0, &term.saved_termios) == 0;
  term.screen = newterm(nullptr, stdout, stdin);
  if (!term.screen) return;  // unknown terminal: stay inline
  set_term(term.screen);
  raw();
  noecho();
  nonl();
  start_color();
  term.many_colours = COLORS >= 16;
  term.full_screen = true;
  term.front_valid = false;
  erase();
  refresh();
  write_all(mouse_on_sequence, sizeof mouse_on_sequence - 1);
  hold_errors();
}

// Prints the final picture on the normal screen, in colour, as the cells stand.
void print_picture() {
  std::string out;
  for (int y = 0; y < screen_rows; ++y) {
    int last_attr = -1;
    for (int x = 0; x < screen_columns; ++x) {
      video_cell c = video_get(x, y);
      if (c.attr != last_attr) {
        int fg = c.attr & 15, bg = c.attr >> 4;
        char sgr[32];
        std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm",
                      (fg & 8 ? 90 : 30) + dos_to_ansi[fg & 7],
                      (bg & 8 ? 100 : 40) + dos_to_ansi[bg & 7]);
        out += sgr;
        last_attr = c.attr;
      }
      append_utf8(out, cp437_glyph(c.ch));
    }
    out += "\x1b[0m\n";
  }
  write_str(out);
}

void leave_full_screen() {
  if (!term.full_screen) return;
  write_all(mouse_off_sequence, sizeof mouse_off_sequence - 1);
  endwin();
  delscreen(term.screen);
  term.screen = nullptr;
  term.full_screen = false;
  if (term.have_termios) tcsetattr(0, TCSANOW, &term.saved_termios);
}

void restore_at_exit() {
  leave_full_screen();
  release_errors();
}

// ---- Presenter hooks.
void on_console_line(const std::string& text) {
  if (term.full_screen) return;
  std::string out = "\r" + host_text(text.data(), text.size()) + "\x1b[K\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void on_console_progress(const std::string& row_text) {
  if (term.full_screen) return;
  std::string out = "\r" + host_text(row_text.data(), row_text.size()) + "\x1b[K";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void on_standard_output(const char* bytes, size_t count) {
  std::string text = host_text(bytes, count);
  if (term.full_screen) {
    term.deferred_output += text;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void on_first_direct_draw() {
  take_full_screen();
  paint();
}

void on_present() { paint(); }

void on_finish(bool keep_picture) {
  bool was_full = term.full_screen;
  if (was_full) paint();
  leave_full_screen();
  if (was_full && keep_picture) print_picture();
  if (!term.deferred_output.empty()) write_str(term.deferred_output);
  term.deferred_output.clear();
  std::fflush(stdout);
  release_errors();
}

const presenter_ops terminal_ops = {on_console_line, on_console_progress, on_standard_output,
                                    on_first_direct_draw, on_present, on_finish};

// ---- Input: the terminal's bytes on standard input.
bool terminal_read(int timeout_ms) {
  if (resized) paint();
  return input_read_fd(0, timeout_ms);
}
const input_source_ops terminal_input = {terminal_read};

}  // namespace

char32_t cp437_glyph(uint8_t ch) {
  if (ch < 32) return cp437_low[ch];
  if (ch < 127) return char32_t(ch);
  if (ch == 127) return U'\u2302';
  return cp437_high[ch - 128];
}

std::string cp437_glyph_utf8(uint8_t ch) {
  std::string s;
  append_utf8(s, cp437_glyph(ch));
  return s;
}

int dos_to_curses_colour(int dos_colour) {
  return dos_to_ansi[dos_colour & 7] + ((dos_colour & 8) ? 8 : 0);
}

bool terminal_presenter_install_if_tty() {
  if (term.installed) return true;
  if (!isatty(1) || !isatty(0)) return false;
  const char* t = std::getenv("TERM");
  if (!t || !*t || std::strcmp(t, "dumb") == 0) return false;
  term.installed = true;
  install_signal_handlers();
  std::atexit(restore_at_exit);
  presenter_install(&terminal_ops);
  input_set_source(&terminal_input);
  mouse_attach(true);
  return true;
}

bool terminal_presenter_active() { return term.full_screen; }

bool terminal_presenter_too_small() { return term.full_screen && term.too_small; }
