// Tests of the shell's menus: the " TAQ MENU " screen and its remembered entry, the
// method menu and the drive menu.
#include "shell/menus.h"

#include "dialog_script.h"

namespace {

using dialog_script::answer_with;
using dialog_script::press;
using dialog_script::seen;
using MenusTest = dialog_script::DialogTest;

TEST_F(MenusTest, MainMenuScreen) {
  dialog_script::start({{"TAQ MENU", press(key_escape)}});
  EXPECT_EQ(main_menu(), -1);
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  // Columns 24..55, top row 2, one row per entry (3..20), the close mark on row 21.
  EXPECT_EQ(s.text(24, 55, 2), "╔───────── TAQ MENU ───────────╗");
  EXPECT_EQ(s.text(24, 28, 21), "╚[*]═");
  EXPECT_EQ(s.text(55, 55, 21), "╝");
  for (int i = 0; i < main_menu_count; ++i) {
    SCOPED_TRACE(main_menu_items[i]);
    EXPECT_NE(s.text(25, 54, 3 + i).find(main_menu_items[i]), std::string::npos);
  }
  EXPECT_EQ(s.text(27, 52, 3), "Help                    F1");
  EXPECT_EQ(s.text(27, 52, 20), "Exit TAQ               F10");
  EXPECT_EQ(s.attr(24, 2), 0x7B);   // frame
  EXPECT_EQ(s.attr(34, 2), 0x70);   // title
  EXPECT_EQ(s.attr(25, 3), 0x9E);   // the highlight starts on Help
  EXPECT_EQ(s.attr(54, 3), 0x9E);
  EXPECT_EQ(s.attr(25, 4), 0x7F);   // the other entries
  EXPECT_EQ(s.attr(25, 22), shadow_of(0x07));  // the shadow under the box
  EXPECT_EQ(s.attr(56, 10), shadow_of(0x07));
  // Closed: nothing is left of it.
  EXPECT_EQ(screen_text(), std::string(25, '\n'));
}

TEST_F(MenusTest, MainMenuRemembersItsEntryAndEscStartsOnHelp) {
  auto down_three = answer_with([] {
    for (int i = 0; i < 3; ++i) queue_extended(scan_down);
    queue_key(key_enter);
  });
  dialog_script::start({
      {"TAQ MENU", down_three},
      {"TAQ MENU", press(key_escape)},  // opens on "Extract", then Esc
      {"TAQ MENU", press(key_escape)},  // opens on "Help" again
  });
  EXPECT_EQ(main_menu(), 3);
  EXPECT_EQ(main_menu(), -1);
  EXPECT_EQ(main_menu(), -1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].attr(25, 6), 0x9E);  // "Extract" on row 3 + 3
  EXPECT_EQ(seen[1].attr(25, 3), 0x7F);
  EXPECT_EQ(seen[2].attr(25, 3), 0x9E);
  EXPECT_EQ(seen[2].attr(25, 6), 0x7F);
}

TEST_F(MenusTest, AltLettersChooseByPositionInTheMainMenu) {
  dialog_script::start({{"TAQ MENU", answer_with([] { queue_alt_letter('c'); })}});
  EXPECT_EQ(main_menu(), 0);  // ALT+C is the first entry, "Help"
}

struct method_case {
  const char* name;
  uint8_t level;
  std::function<void()> keys;
  int result;
  uint8_t level_after;
  const char* status;  // " Method " row of the status box afterwards
};

TEST_F(MenusTest, MethodMenuChoosesTheLevel) {
  const method_case cases[] = {
      {"Down from Normal gives Good", 3, [] { queue_extended(scan_down); queue_key(key_enter); }, 1, 4,
       " Good   "},
      {"Up from Fastest wraps to Max", 0, [] { queue_extended(scan_up); queue_key(key_enter); }, 1, 7,
       " Max    "},
      {"Esc keeps the level", 5, [] { queue_extended(scan_down); queue_key(key_escape); }, -1, 5,
       nullptr},
  };
  for (const method_case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_script::reset_all();
    settings.level = c.level;
    setup_copy.level = c.level;
    dialog_script::start({{"Method", answer_with(c.keys)}});
    EXPECT_EQ(method_menu(), c.result);
    EXPECT_EQ(settings.level, c.level_after);
    EXPECT_EQ(setup_copy.level, c.level_after);
    ASSERT_EQ(seen.size(), 1u);
    const auto& s = seen[0];
    // Columns 25..38 from row 7: items on rows 8..15, the current level highlighted.
    EXPECT_EQ(s.text(25, 38, 7), "╔─ Method ───╗");
    EXPECT_EQ(s.attr(26, 8 + c.level), 0x9E);
    EXPECT_EQ(s.text(25, 29, 16), "╚[*]═");
    if (c.status) EXPECT_EQ(shell_test::cells(15, 22, 9), c.status);
    else EXPECT_EQ(shell_test::cells(15, 22, 9), "        ");
  }
}

TEST_F(MenusTest, DisksMenuListsTheDriveBarAndSelectsTheChoice) {
  shell_test::temp_dir floppy, data, here;
  floppy.file("disk.txt", 3);
  data.file("data.bin", 4);
  setenv("TAQ_DRIVES", ("A=" + floppy.host + ";D=" + data.host).c_str(), 1);
  platform_init();
  dialog_script::reset_all();
  shell_test::enter(here);
  show_panel(0, true);  // the drive bar: [ A C D ]
  ASSERT_EQ(shell_screen.drives.count, 3);
  const int top = 11 - 3 / 2;
  dialog_script::start({
      {"Disks", answer_with([] {
         queue_extended(scan_down);
         queue_extended(scan_down);
         queue_key(key_enter);
       })},
      {"Disks", press(key_escape)},  // opens on D, the last choice
      {"Disks", answer_with([] {
         queue_extended(scan_up);  // back to C, the current drive: nothing happens
         queue_key(key_enter);
       })},
  });
  EXPECT_EQ(disks_menu(), 1);
  EXPECT_EQ(dos_get_drive(), 3);
  EXPECT_EQ(std::string(panel.current_dir), "D:\\");
  EXPECT_EQ(disks_menu(), -1);
  EXPECT_EQ(disks_menu(), 1);
  EXPECT_EQ(dos_get_drive(), 2);
  ASSERT_EQ(seen.size(), 3u);
  // Columns 25..35 from row 11 - n / 2: " A ", " C ", " D " centred, C highlighted first.
  EXPECT_EQ(seen[0].text(25, 35, top), "╔─ Disks ─╗");
  EXPECT_EQ(seen[0].text(25, 35, top + 1), "║    A    ║");
  EXPECT_EQ(seen[0].text(25, 35, top + 3), "║    D    ║");
  EXPECT_EQ(seen[0].text(25, 29, top + 4), "╚[*]═");
  EXPECT_EQ(seen[0].attr(26, top + 1), 0x9E);  // the first entry the first time
  EXPECT_EQ(seen[1].attr(26, top + 3), 0x9E);
  EXPECT_EQ(seen[1].attr(26, top + 1), 0x7F);
}

TEST_F(MenusTest, MenuClosingDarkensTheLitLabelAndRewindsTheMainMenu) {
  add_hot_label("Help", 1, 24, 0x30, nullptr, 1);
  hover_labels(2, 24);
  ASSERT_EQ(video_get(1, 24).attr, 0x3E);
  dialog_script::start({{"TAQ MENU", answer_with([] { queue_extended(scan_down); queue_key(key_enter); })},
                        {"Method", press(key_escape)},
                        {"TAQ MENU", press(key_escape)}});
  EXPECT_EQ(main_menu(), 1);
  EXPECT_EQ(video_get(1, 24).attr, 0x30);
  EXPECT_EQ(shell_screen.hover_label, 0);
  // Another menu closing in between sends the main menu back to its first entry.
  method_menu();
  main_menu();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].attr(25, 3), 0x9E);
}

}  // namespace
