// Tests of the shell's screen: frame and headings, the status box in both forms, the
// info and path lines, the key bar, the drive bar and select_drive, hot labels and
// click cells.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "shell_fixture.h"

using namespace shell_test;

namespace {

// Fixture of the screen tests. SetUp puts the shell's state back before each test, so a test fills
// in the settings, panel or archive fields it needs, calls a drawing function and reads the
// picture back with cells and screen_attr. A new test that maps drives can rely on TearDown to
// unmap them.
class ShellScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_everything(); }
  void TearDown() override {
    // The variable goes first and platform_init runs after it, the same order in which the tests
    // map drives. Without the second call the mapping of one test would last into the next.
    unsetenv("TAQ_DRIVES");
    platform_init();
  }
};

std::string row(int y) { return cells(0, 79, y); }

// Columns x1..x2 as they should read: blanks with each text at its column.
std::string layout(int x1, int x2, std::initializer_list<std::pair<int, const char*>> texts) {
  // The width counts both ends, so layout(1, 22, ...) gives 22 characters. A text at column 20
  // starts at offset 19, and whatever would pass x2 is cut off. The left side is not checked: a
  // text's column must not be less than x1.
  std::string out(static_cast<size_t>(x2 - x1 + 1), ' ');
  for (const auto& [x, text] : texts)
    for (size_t i = 0; text[i] && x - x1 + static_cast<int>(i) <= x2 - x1; ++i)
      out[static_cast<size_t>(x - x1) + i] = text[i];
  return out;
}

// The piece is a string and not a char because a box glyph such as "─" takes several bytes in
// UTF-8. A count of 0 gives an empty string.
std::string repeat(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(ShellScreenTest, FrameOfTheFileView) {
  temp_dir dir;
  dir.file("A.TXT", 5);
  enter(dir);
  show_panel(0, true);
  // Centred: 0 + 79 / 2 - 26 / 2 = column 26.
  EXPECT_EQ(cells(0, 79, 0),
            "╔" + repeat("─", 25) + "TAQ - Thrifty Quire Packer" + repeat("─", 27) + "╗");
  EXPECT_EQ(cells(27, 30, 1), "Name");
  EXPECT_EQ(cells(40, 43, 1), "Size");
  EXPECT_EQ(cells(51, 54, 1), "Date");
  EXPECT_EQ(cells(60, 63, 1), "Time");
  EXPECT_EQ(screen_attr(27, 1), 0x8E);
  EXPECT_EQ(screen_attr(0, 0), 0x8F);
  // Four of the dividers end at row 21, hence "┴". The one at column 48 goes on through row 22,
  // between the info line and the path line, so it needs a "┼" there.
  const struct { int x; const char* ch2; const char* ch21; } tees[] = {
      {24, "┬", "┴"}, {38, "┬", "┴"}, {48, "┬", "┼"}, {57, "┬", "┴"}, {67, "┬", "┴"}};
  for (const auto& t : tees) {
    SCOPED_TRACE(t.x);
    EXPECT_EQ(cells(t.x, t.x, 2), t.ch2);
    EXPECT_EQ(cells(t.x, t.x, 21), t.ch21);
  }
  EXPECT_EQ(cells(0, 0, 2), "║");
  EXPECT_EQ(cells(79, 79, 21), "║");
  EXPECT_EQ(cells(24, 24, 10), "│");
  EXPECT_EQ(cells(48, 48, 22), "│");
  EXPECT_EQ(cells(0, 0, 23), "╚");
  EXPECT_EQ(cells(79, 79, 23), "╝");
  // The logo column: a word over each block letter.
  EXPECT_EQ(cells(70, 77, 3), "Thrifty ");
  EXPECT_EQ(cells(70, 77, 9), " Quire  ");
  EXPECT_EQ(cells(70, 77, 15), " Packer ");
  EXPECT_EQ(screen_attr(70, 10), 0x8B);
  // The key bar.
  EXPECT_EQ(row(24), layout(0, 79, {{0, "1Help"}, {7, "2Add"}, {13, "3Test"}, {20, "4Extract"},
                                     {30, "5Lock"}, {37, "6Move"}, {44, "7Volumes"},
                                     {54, "8Erase"}, {62, "9Menu"}, {69, "10Exit"}}));
  // The high digit of an attribute is the background and the low one the foreground. Here the
  // key's number is red on cyan, its label black on cyan, and the blank end of the bar keeps 0x38.
  EXPECT_EQ(screen_attr(0, 24), 0x34);
  EXPECT_EQ(screen_attr(1, 24), 0x30);
  EXPECT_EQ(screen_attr(79, 24), 0x38);
  EXPECT_FALSE(shell_screen.first_draw);
}

// The last divider stands at column 60 in this view instead of 57, so column 57 of row 2 must be
// plain line again.
TEST_F(ShellScreenTest, ArchiveHeadingsAndColumnLines) {
  panel.view = archive_view;
  draw_screen(true);
  EXPECT_EQ(cells(50, 55, 1), "Packed");
  EXPECT_EQ(cells(60, 64, 1), "Ratio");
  EXPECT_EQ(cells(60, 60, 2), "┬");
  EXPECT_EQ(cells(57, 57, 2), "─");
  EXPECT_EQ(cells(60, 60, 21), "┴");
}

TEST_F(ShellScreenTest, StatusBoxOfTheFileView) {
  temp_dir dir;
  enter(dir);
  settings.password_set = 1;
  settings.level = 7;
  settings.log_enabled = 0;
  settings.comment_set = 1;
  settings.exceptions_enabled = 1;
  settings.volume_index = 3;
  show_panel(0, true);
  EXPECT_EQ(cells(1, 10, 8), " Password ");
  EXPECT_EQ(cells(16, 18, 8), "Yes");
  EXPECT_EQ(screen_attr(16, 8), 0x8B);
  EXPECT_EQ(screen_attr(1, 8), 0x8F);
  EXPECT_EQ(cells(15, 22, 9), " Max    ");
  EXPECT_EQ(cells(16, 18, 10), "No ");
  EXPECT_EQ(cells(15, 20, 13), "  70 K");
  EXPECT_EQ(cells(1, 11, 14), " Save Setup");
  EXPECT_EQ(cells(8, 15, 17), "Ver 1.02");
  EXPECT_EQ(cells(4, 19, 7), " ALT - Commands ");
  EXPECT_EQ(cells(2, 3, 7), "──");
  EXPECT_EQ(cells(2, 12, 19), "Free memory");
  // Only the label and the unit are compared on the two free-space rows, not the amount between
  // them.
  EXPECT_EQ(cells(22, 22, 19), "K");
  EXPECT_EQ(cells(1, 16, 20), " Free space on C");
  EXPECT_EQ(cells(22, 22, 20), "M");
  // The path line shows the current directory.
  std::string dos = dir.dos();
  // This comparison holds only while the directory fits in the 28 columns from 50 to 77, since
  // draw_path shortens anything longer.
  EXPECT_EQ(cells(50, 50 + static_cast<int>(dos.size()) - 1, 22), dos);

  // A dialog's change redraws one row.
  settings.level = 0;
  // The row is drawn from the settings as they are now. " Fastest" fills all eight cells, where "
  // Max" was padded with blanks to the same width.
  draw_status_row(9);
  EXPECT_EQ(cells(15, 22, 9), " Fastest");
}

// The result is in tenths of a percent, packed * 1000 / total rounded down: 455 of 1000 gives 455,
// or 45.5%, and 1,000,000 of 3,000,000 gives 333. It may pass 1000 when the packed size is the
// larger one.
TEST_F(ShellScreenTest, GlobalRatio) {
  struct { uint32_t packed, total, tenths; } cases[] = {
      {455, 1000, 455},
      {0, 0, 0},
      {5, 0, 5000},              // a total of 0 counts as 1
      {2000000, 4000000, 500},   // both divided by 1000 above 1,000,000 packed
      {1000000, 3000000, 333},
      {1500000, 1000000, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(global_ratio_tenths(c.packed, c.total), c.tenths);
  }
}

TEST_F(ShellScreenTest, StatusBoxOfTheArchiveView) {
  panel.view = archive_view;
  // The box shows the file name alone and in capitals, so this path reads BACK.TAQ in row 4.
  std::strcpy(archive_state.current_archive, "C:\\TMP\\back.taq");
  archive_state.commented = 1;
  archive_state.enciphered = 0;
  archive_state.volume_index = 0;
  archive_state.locked = 1;
  // The version is held in tenths: 10 reads "1.0" in row 14.
  archive_state.version = 10;
  // The box shows one less than this counter, so 4 reads as 3 files in row 9.
  walk_state.entry_counter = 4;
  walk_state.total_unpacked = 1000;
  walk_state.total_packed = 455;
  std::strcpy(panel.archive_path, "DATA\\");
  panel_append(entry("..", kind_directory));
  panel_entry stored = entry("A.TXT", kind_file, 10);
  // A ratio of 100 reads "Stored" in the method line, while the 40 given to B.TXT further down
  // reads "Pressed".
  stored.ratio = 100;
  panel_append(stored);
  draw_status_archive();
  const struct { int y; std::string text; } rows[] = {
      {4, layout(1, 22, {{2, "Archive"}, {15, "BACK.TAQ"}})},
      {5, layout(1, 22, {{2, "Commented"}, {20, "Yes"}})},
      {6, layout(1, 22, {{2, "Volumes"}, {20, "No "}})},
      {7, layout(1, 22, {{2, "Encrypted"}, {20, "No "}})},
      {8, layout(1, 22, {{2, "Locked"}, {20, "Yes"}})},
      {9, layout(1, 22, {{2, "Files"}, {22, "3"}})},
      {10, layout(1, 22, {{2, "Total"}, {19, "1000"}})},
      {11, layout(1, 22, {{2, "Packed"}, {20, "455"}})},
      {12, layout(1, 22, {{2, "Global ratio"}, {18, "45.5%"}})},
      {13, layout(1, 22, {{2, "Dictionary"}, {20, "64K"}})},
      {14, layout(1, 22, {{2, "Version"}, {20, "1.0"}})},
      {15, layout(1, 22, {{1, " Method "}, {17, "Stored"}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.y);
    EXPECT_EQ(cells(1, 22, r.y), r.text);
  }
  EXPECT_EQ(screen_attr(11, 4), 0x8E);
  EXPECT_EQ(screen_attr(20, 9), 0x8B);
  EXPECT_EQ(cells(2, 12, 20), "Free memory");
  EXPECT_EQ(cells(1, 10, 19), "          ");  // no password row until the dialog was used
  EXPECT_EQ(cells(50, 77, 22), "DATA                        ");

  // An archive-view file row redraws the method line for its entry.
  panel_entry pressed = entry("B.TXT", kind_file, 10);
  pressed.ratio = 40;
  panel_append(pressed);
  // Index 2 is B.TXT, after ".." and A.TXT. The method is right-aligned to column 22, so the
  // longer "Pressed" must start one column further left than "Stored".
  draw_row(5, false, 2, row_only, 0);
  EXPECT_EQ(cells(12, 22, 15), "    Pressed");

  // The flag brings up row 19, and password_set supplies its "Yes".
  shell_screen.archive_password_shown = true;
  settings.password_set = 1;
  draw_status_archive();
  EXPECT_EQ(cells(1, 18, 19), " Password      Yes");
}

TEST_F(ShellScreenTest, InfoLine) {
  panel_append(entry("ALPHA.TXT", kind_file, 100));
  panel_append(entry("README", kind_file, 200));
  panel_append(entry("C.C", kind_file, 300));
  draw_info_line(0);
  // The part before the dot is right-aligned in eight columns: ALPHA gets three blanks and README
  // two, so both end at column 8.
  EXPECT_EQ(cells(1, 41, 22), layout(1, 41, {{1, "   ALPHA.TXT"}}));
  draw_info_line(1);
  EXPECT_EQ(cells(1, 41, 22), layout(1, 41, {{1, "  README"}}));
  EXPECT_EQ(screen_attr(1, 22), 0x8E);
  // The mark, the count and the byte total are separate state and are kept in step by hand here:
  // 100 + 200 + 300 = 600 bytes.
  for (int32_t i = 0; i < 3; ++i) {
    set_entry_selected(panel.entries[i], true);
    panel.selected_count += 1;
    panel.selected_bytes += panel.entries[i].size;
  }
  // Once something is selected, the totals take the place of the name, whichever entry is passed.
  draw_info_line(1);
  EXPECT_EQ(cells(1, 34, 22), "  3 item(s), total       600 bytes");
}

// A trailing backslash is dropped and a short path padded with blanks, which also clears the older
// text. A path over 28 characters keeps a six-column head with dots and its last 22 characters:
// the 32 of the WEEK12 path become "C:\..." and "S\BACKUP\MONDAY\WEEK12".
TEST_F(ShellScreenTest, PathLine) {
  struct { const char* path; const char* shown; } cases[] = {
      {"C:\\TMP\\X\\", "C:\\TMP\\X                    "},
      {"C:\\", "C:                          "},
      {"C:\\ARCHIVES\\BACKUP\\MONDAY\\WEEK12", "C:\\...S\\BACKUP\\MONDAY\\WEEK12"},
      {"C:\\ARCHIVES\\BACKUP\\MONDAY\\WEEK12\\LONGER", "C:\\...P\\MONDAY\\WEEK12\\LONGER"},
      {"DATA\\SUB\\REPORTS\\MONDAY\\EVENING\\", "D\\....REPORTS\\MONDAY\\EVENING"},
      {"", "                            "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    put_text(78, 22, 0x07, "#");
    draw_path(c.path);
    EXPECT_EQ(cells(50, 77, 22), c.shown);
    EXPECT_EQ(cells(78, 78, 22), "#");  // never past its 28 columns
    EXPECT_EQ(screen_attr(50, 22), 0x8E);
  }
}

// ---- Drive bar.

TEST_F(ShellScreenTest, DriveBarListsTheMappedDrives) {
  temp_dir a, d;
  struct { const char* what; std::string drives; const char* bar; } cases[] = {
      {"no extra drives", "", "[ C ]"},
      {"one floppy", "A=" + a.host, "[ A C ]"},
      {"two floppies and a data drive", "A=" + a.host + ";B=" + a.host + ";D=" + d.host,
       "[ A B C D ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The mapping must be set before platform_init, and both must come before the reset and the
    // drawing, or the bar would show the drives of the previous case.
    setenv("TAQ_DRIVES", c.drives.c_str(), 1);
    platform_init();
    reset_everything();
    draw_screen(true);
    std::string bar = c.bar;
    // The corner is at column 0, the bar starts at column 1, and the cell after its closing
    // bracket must be frame line again.
    EXPECT_EQ(cells(0, static_cast<int>(bar.size()) + 1, 23), "╚" + bar + "═");
    EXPECT_EQ(screen_attr(1, 23), 0x8B);
    const drive_list& list = shell_screen.drives;
    // Each drive takes a letter and a blank, and the brackets with the first blank take three
    // more: "[ A B C D ]" has 11 characters, and (11 - 3) / 2 = 4.
    ASSERT_EQ(list.count, static_cast<int>((bar.size() - 3) / 2));
    for (int i = 0; i < list.count; ++i) {
      char item[4] = {' ', bar[2 + 2 * i], ' ', '\0'};
      EXPECT_STREQ(list.item_texts[i], item);
    }
  }
}

TEST_F(ShellScreenTest, SelectDrive) {
  temp_dir a, empty, here;
  a.file("DISK.TXT", 3);
  setenv("TAQ_DRIVES", ("A=" + a.host + ";D=" + empty.host).c_str(), 1);
  platform_init();
  reset_everything();
  enter(here);
  show_panel(0, true);
  // Drives are numbered from 0 for A, so C is 2 and the empty D is 3.
  const int c_drive = 2;

  // The current hard drive: nothing happens, not even a redraw.
  put_cell(30, 10, 0x07, 'Z');
  select_drive(c_drive);
  EXPECT_EQ(cells(30, 30, 10), "Z");

  // A floppy is read, and read again while it is current.
  select_drive(0);
  EXPECT_EQ(dos_get_drive(), 0);
  EXPECT_STREQ(panel.current_dir, "A:\\");
  EXPECT_EQ(cells(25, 37, 3), "disk      txt");
  put_cell(30, 10, 0x07, 'Z');
  select_drive(0);
  EXPECT_EQ(cells(30, 30, 10), " ");

  // A drive without files: the error box, and the previous drive again.
  input_test_mode();  // the box's "Ok" takes Esc from the exhausted queue
  select_drive(3);
  // The fallback is A, the drive that was current before the attempt, and not C.
  EXPECT_EQ(dos_get_drive(), 0);
  EXPECT_FALSE(box_slot_used(13));

  // Nothing in the archive view.
  panel.view = archive_view;
  // C differs from the current A, so only the check of the view can keep the drive unchanged here.
  select_drive(c_drive);
  EXPECT_EQ(dos_get_drive(), 0);
}

// ---- Hot labels and click cells.

TEST_F(ShellScreenTest, HotLabelsLightUnderThePointer) {
  draw_screen(true);
  draw_key_bar();
  // "Help" is label after the drive letters; find it by position.
  int help = hover_labels(2, 24);
  ASSERT_GT(help, 0);
  EXPECT_STREQ(shell_screen.labels[help - 1].text, "Help");
  EXPECT_EQ(screen_attr(1, 24), 0x3E);
  EXPECT_EQ(screen_attr(4, 24), 0x3E);
  EXPECT_EQ(screen_attr(5, 24), 0x38);  // the column after the label is not part of it
  EXPECT_EQ(hover_labels(5, 24), 0);
  EXPECT_EQ(screen_attr(1, 24), 0x30);

  int exit_label = hover_labels(71, 24);
  ASSERT_GT(exit_label, 0);
  EXPECT_STREQ(shell_screen.labels[exit_label - 1].text, "Exit");
  input_test_mode();
  // This takes no position: it acts on the label lit by the last hover_labels call.
  EXPECT_TRUE(run_hover_label());
  // A function key arrives as two reads, a 0 and then its scan code.
  EXPECT_EQ(key_read(), 0) << "the label typed its function key";
  EXPECT_EQ(key_read(), scan_f10);

  // Moving straight from one label to another darkens the first.
  int add = hover_labels(8, 24);
  EXPECT_STREQ(shell_screen.labels[add - 1].text, "Add");
  EXPECT_EQ(screen_attr(71, 24), 0x30);
  EXPECT_EQ(screen_attr(8, 24), 0x3E);

  // Nothing lights while the ALT menu is open.
  clear_hover_label();
  shell_screen.alt_menu_open = true;
  EXPECT_EQ(hover_labels(8, 24), 0);
  EXPECT_EQ(screen_attr(8, 24), 0x30);
}

TEST_F(ShellScreenTest, LabelsAreEnteredOnceAndTheTableIsBounded) {
  draw_screen(true);
  draw_key_bar();
  const int after_first = shell_screen.label_count;
  // The ten are the labels of the key bar; the rest is one label for each drive.
  EXPECT_EQ(after_first, shell_screen.drives.count + 10);
  draw_screen(true);
  draw_key_bar();
  EXPECT_EQ(shell_screen.label_count, after_first);
  // The same label at the same place is entered again each time, so add_hot_label itself does not
  // sort out duplicates. Sixty calls are meant to run past the limit, where the count must stop at
  // hot_label_max.
  for (int i = 0; i < 60; ++i) add_hot_label("X", 0, 0, 0x07, nullptr, 0);
  EXPECT_EQ(shell_screen.label_count, hot_label_max);
  add_hot_label("Late", 30, 12, 0x07, nullptr, 0);
  EXPECT_EQ(cells(30, 33, 12), "Late");  // still drawn
}

TEST_F(ShellScreenTest, ScrollArrowsAreClickCells) {
  fill_list(30);
  draw_screen(true);
  draw_page(0);
  highlight_cursor();
  // Row 20 moves the cursor down and row 3 moves it up: 0 to 1, then to 2, and back to 1.
  EXPECT_TRUE(run_click_cell(67, 20));
  EXPECT_EQ(panel.cursor_index, 1);
  EXPECT_TRUE(run_click_cell(68, 20));
  EXPECT_TRUE(run_click_cell(66, 3));
  EXPECT_EQ(panel.cursor_index, 1);
  EXPECT_FALSE(run_click_cell(67, 10));
  EXPECT_FALSE(run_click_cell(65, 20));
  // Two arrows of three columns each, 66 to 68, make six cells.
  EXPECT_EQ(shell_screen.cell_count, 6);
}

}  // namespace
