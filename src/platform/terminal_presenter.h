// The terminal presenter: shows the emulated screen in a real terminal through ncursesw
// and turns the terminal's keys and mouse reports into BIOS keys and driver reports.
#pragma once
#include <cstdint>
#include <string>

// Installs the terminal presenter and its input source when standard output (and
// standard input) is a terminal; otherwise leaves the plain presenter and the standard
// input keyboard. Returns true when it installed itself. Console text stays inline
// until the first direct cell drawing; then the presenter takes the full screen.
bool terminal_presenter_install_if_tty();
// True while the presenter shows the full screen.
bool terminal_presenter_active();
// True while the terminal is smaller than 80 x 25 and shows the "enlarge" message; the
// shell reads no key until it grows again.
bool terminal_presenter_too_small();

// Unicode character of a code page 437 byte as the terminal shows it (control codes
// 1..31 and 127 as their graphic glyphs, 0 and 255 as a blank).
char32_t cp437_glyph(uint8_t ch);
std::string cp437_glyph_utf8(uint8_t ch);
// Curses colour number (0..7, 8..15 bright) of a DOS colour nibble.
int dos_to_curses_colour(int dos_colour);
