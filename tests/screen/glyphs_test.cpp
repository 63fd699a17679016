// Tests of the code page 437 glyph table and the colour mapping of the terminal presenter.
#include <gtest/gtest.h>

#include <set>

#include "platform/terminal_presenter.h"

namespace {

TEST(GlyphsTest, CharactersTheScreensUse) {
  struct row {
    uint8_t ch;
    const char* glyph;
  };
  const row rows[] = {
      {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"},
      {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"},
      {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
      {0xFE, "■"}, {0x10, "►"}, {0x11, "◄"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"},
      {0x1B, "←"}, {0x1E, "▲"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x82, "é"}, {0x9B, "¢"},
      {0xE1, "ß"}, {0xF8, "°"}, {0xFB, "√"}, {'A', "A"}, {' ', " "}, {0x00, " "},
      {0xFF, " "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(int(r.ch));
    EXPECT_EQ(cp437_glyph_utf8(r.ch), r.glyph);
  }
}

TEST(GlyphsTest, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int ch = 0; ch < 256; ++ch) {
    char32_t g = cp437_glyph(uint8_t(ch));
    EXPECT_GE(g, U' ') << ch;  // never a control code sent to the terminal
    if (ch == 0 || ch == 0xFF) continue;  // the two other blanks
    EXPECT_TRUE(seen.insert(g).second) << ch;
  }
}

TEST(GlyphsTest, DosColoursToCurses) {
  // DOS: black, blue, green, cyan, red, magenta, brown, light grey, then the bright ones.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(dos_to_curses_colour(c), expected[c]) << c;
}

}  // namespace
