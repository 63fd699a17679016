// Tests of the help box and the About box: their screens cell by cell, About opened
// over Help and closed back to it, and the ways out of each.
#include "shell/help.h"

#include <cstring>

#include "dialog_script.h"
#include "platform/mouse_driver.h"

namespace {

using dialog_script::answer_with;
using dialog_script::press;
using dialog_script::seen;
using HelpTest = dialog_script::DialogTest;

const char* const help_lines[] = {
    "F1 Help",
    "F2 Add Files To Archive (UpDate Archive)",
    "F3 Test Files From Archive",
    "F4 Extract Files From Archive To ...",
    "F7 Set Volume Size( 50K, 100K, 200K, ...)",
    "F8 Delete Files From Archive",
    "F9 Menu",
    "F10  Quit",
    "",
    "ALT-C Set Commentary File        Space,INS   Select file",
    "ALT-D Select Drive               '+'         Select group",
    "ALT-L Set Log File               '*'         Invert selection",
    "ALT-M Select Method              Enter       Enter to archive",
    "ALT-P Set Password               PgUp, PgDn  Scroll One Page",
    "ALT-V Set Volume Size            Home, End   Go Up, Dn",
};

TEST_F(HelpTest, HelpScreen) {
  dialog_script::start({{"ALT-V Set Volume Size", press(key_escape)}});
  show_help();
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  dialog_script::expect_box(s, {2, 1, 77, 23, 0x8B, "Help", 0x8E, false});
  EXPECT_EQ(s.text(37, 40, 1), "Help");
  // Text window from column 5, row 2: a blank line, the title line in 0x8B, a blank line,
  // then the keys in 0x8F.
  const std::string title = std::string("TAQ - Thrifty Quire Packer Ver 1.02, ") + credit_lines[0];
  EXPECT_EQ(s.text(5, 5 + int(title.size()) - 1, 3), title);
  EXPECT_EQ(s.attr(5, 3), 0x8B);
  EXPECT_EQ(s.text(5, 76, 2), std::string(72, ' '));
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(help_lines[i]);
    const std::string line = help_lines[i];
    EXPECT_EQ(s.text(5, 76, 5 + i), line + std::string(72 - line.size(), ' '));
    if (!line.empty()) {
      EXPECT_EQ(s.attr(5, 5 + i), 0x8F);
    }
  }
  // "Ok" focused at 5 and "About" at 60 on row 21, width 15, shadows in 0x87.
  EXPECT_EQ(s.attr(5, 21), 0xFF);
  EXPECT_EQ(s.attr(19, 21), 0xFF);
  EXPECT_EQ(s.text(11, 12, 21), "Ok");
  EXPECT_EQ(s.attr(11, 21), 0xF1);
  EXPECT_EQ(s.attr(60, 21), 0x00);
  EXPECT_EQ(s.text(65, 69, 21), "About");
  EXPECT_EQ(s.attr(65, 21), 0x0E);
  EXPECT_EQ(s.text(6, 6, 22), "▀");
  EXPECT_EQ(s.attr(6, 22), 0x87);
  EXPECT_EQ(s.text(20, 20, 21), "▄");
  // Closed: nothing left, the whole screen the text window again.
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
  int left, top, right, bottom;
  con_get_window(&left, &top, &right, &bottom);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(bottom, 25);
  EXPECT_EQ(dialog_layout.shadow_attr, 0x78);
}

TEST_F(HelpTest, AboutScreen) {
  dialog_script::start({{"About", press(key_enter)}});
  show_about();
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  dialog_script::expect_box(s, {1, 3, 78, 20, 0x7F, "About", 0x7A, false});
  EXPECT_EQ(s.text(37, 41, 3), "About");
  // Row 5: title and version with no blank between them, centred, in 0x78.
  const std::string title = "TAQ - Thrifty Quire PackerVer 1.02";
  const int title_x = 1 + 77 / 2 - int(title.size()) / 2;
  EXPECT_EQ(s.text(title_x, title_x + int(title.size()) - 1, 5), title);
  EXPECT_EQ(s.attr(title_x, 5), 0x78);
  // Credit lines on rows 6 and 8..10.
  const int rows[4] = {6, 8, 9, 10};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(about_lines[i]);
    const int n = int(std::strlen(about_lines[i]));
    const int x = 1 + 77 / 2 - n / 2;
    EXPECT_EQ(s.text(x, x + n - 1, rows[i]), about_lines[i]);
    EXPECT_EQ(s.attr(x, rows[i]), i == 0 ? 0x78 : 0x70);
  }
  EXPECT_EQ(s.text(1, 78, 7).find_first_not_of(" ║"), std::string::npos);
  // One button on row 18, width 15, shadow 0x78; a lone button has the focus only
  // while the pointer is on it.
  EXPECT_EQ(s.attr(32, 18), 0x00);
  EXPECT_EQ(s.attr(46, 18), 0x00);
  EXPECT_EQ(s.text(38, 39, 18), "Ok");
  EXPECT_EQ(s.attr(38, 18), 0x0E);
  EXPECT_EQ(s.attr(33, 19), 0x78);
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
  EXPECT_FALSE(box_slot_used(12));
}

TEST_F(HelpTest, AboutOverHelpReturnsToHelp) {
  dialog_script::start({
      {"ALT-V Set Volume Size", answer_with([] {
         queue_key(key_tab);
         queue_key(key_enter);
       })},
      {"Thank you for using TAQ", press(key_enter)},
      {"ALT-V Set Volume Size", press(key_enter)},  // back in Help, "About" still focused
      {"Thank you for using TAQ", press(key_escape)},
      {"ALT-V Set Volume Size", answer_with([] {
         queue_key(key_tab);  // to "Ok"
         queue_key(key_enter);
       })},
  });
  show_help();
  EXPECT_TRUE(dialog_script::finished());
  ASSERT_EQ(seen.size(), 5u);
  // About lies over Help: the help box's corners around it are still there.
  EXPECT_EQ(seen[1].text(2, 2, 1), "╔");
  EXPECT_EQ(seen[1].text(37, 40, 1), "Help");
  EXPECT_EQ(seen[1].text(37, 41, 3), "About");
  // Closing About brings the help box back whole, its buttons with it.
  EXPECT_EQ(seen[2].rows, seen[0].rows);
  EXPECT_EQ(seen[2].attr(60, 21), 0xFF);  // "About" keeps the focus
  EXPECT_EQ(seen[4].attr(60, 21), 0xFF);
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
}

TEST_F(HelpTest, EscInHelpShowsNoAbout) {
  dialog_script::start({{"ALT-V Set Volume Size", answer_with([] {
                           queue_key(key_tab);    // "About" focused
                           queue_key(key_escape);  // but Esc leaves
                         })}});
  show_help();
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
  EXPECT_FALSE(box_slot_used(12));
}

TEST_F(HelpTest, AKeyWaitingAfterHelpIsDiscarded) {
  dialog_script::start({{"ALT-V Set Volume Size", answer_with([] {
                           queue_key(key_escape);
                           queue_extended(scan_f1);  // typed while Help closes
                           queue_key('x');
                         })}});
  show_help();
  ASSERT_TRUE(key_waiting());
  EXPECT_EQ(key_read(), 'x');
}

TEST_F(HelpTest, AboutClosesOnAClickOnItsButton) {
  mouse_driver_reset();
  mouse_attach(true);
  pointer_init(46, 1);
  dialog_script::start({{"Thank you for using TAQ", [] {
                           queue_mouse(38, 18, 1);
                           queue_mouse(38, 18, 0);
                         }}});
  show_about();
  EXPECT_TRUE(dialog_script::finished());
  EXPECT_FALSE(box_slot_used(12));
  mouse_attach(false);
}

}  // namespace
