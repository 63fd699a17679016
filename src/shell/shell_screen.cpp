// The shell's screen around the list: frame, headings, logo, status box in both views,
// path line, key bar, drive bar, the mouse's hot labels and click cells, and the one
// full redraw of list and screen together.
#include "shell/shell_screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/mouse.h"
#include "shell/panels.h"

// Paints the 80 by 25 text screen around the list and keeps the tables that make parts of it
// clickable. show_panel resets the cursor and selection, loads the list and then draws frame, rows
// and cursor, later calls painting over earlier ones. While first_draw is set, draw_screen also
// paints the two bottom rows and enters the click cells, and draw_key_bar enters its labels and
// clears the flag, so draw_screen has to come first. For the mouse, hover_labels chooses the lit
// label that run_hover_label later runs, while run_click_cell looks a cell up by position. All of
// this shares shell_screen, and the drawing also follows panel.view.
shell_screen_state shell_screen;

const char* const credit_lines[2] = {
    "The TAQ for Linux team",
    "Packs .TAQ archives",
};

// Empties the label, cell and drive tables together with setting first_draw again, so the next
// first draw enters them anew instead of appending duplicates.
void shell_screen_reset() { shell_screen = shell_screen_state{}; }

namespace {

// Code page 437 frame characters.
enum : uint8_t {
  ch_double_top_left = 0xC9, ch_double_top_right = 0xBB,
  ch_double_bottom_left = 0xC8, ch_double_bottom_right = 0xBC,
  ch_double_vertical = 0xBA, ch_double_horizontal = 0xCD,
  ch_horizontal = 0xC4, ch_vertical = 0xB3,
  ch_tee_down = 0xC2, ch_tee_up = 0xC1, ch_cross = 0xC5,
};

constexpr uint8_t frame_attr = 0x8F;
constexpr uint8_t heading_attr = 0x8E;
constexpr uint8_t value_attr = 0x8B;
// The high four bits of a text attribute are the background, so number, label, gap and lit label
// (0x38, 0x34, 0x30, 0x3E) share one background and the key bar stays an even stripe.
constexpr uint8_t key_bar_attr = 0x38;
constexpr uint8_t key_number_attr = 0x34;
constexpr uint8_t key_label_attr = 0x30;
constexpr uint8_t lit_attr = 0x3E;
constexpr uint8_t logo_attr = 0x8B;
constexpr uint8_t info_attr = 0x8E;

// The logo column: the three words of the long name, each over one block letter.
constexpr const char* logo_lines[17] = {
    "Thrifty ",
    "\xDF\xDF\xDF\xDB\xDB\xDF\xDF\xDF",
    "   \xDB\xDB   ",
    "   \xDB\xDB   ",
    "   \xDF\xDF   ",
    "        ",
    " Quire  ",
    " \xDC\xDB\xDB\xDB\xDB\xDC ",
    "\xDB\xDB\xB0\xB0\xB0\xB0\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB    \xDB\xDB",
    "        ",
    " Packer ",
    " \xDC\xDB\xDB\xDB\xDB\xDC ",
    "\xDB\xDB\xB0\xB0\xB0\xB0\xDB\xDB",
    "\xDB\xDB\xB0\xB0\xDC\xB0\xDB\xDB",
    " \xDF\xDB\xDB\xDB\xDB\xDF\xDC",
};

// The function-key bar: number column and label of each key.
struct key_bar_row {
  int column;         // where the number stands; the label follows it
  const char* number;
  const char* label;
};
// A label starts right after its number, so a row must leave room for both: "10" at column 69 puts
// "Exit" in 71 to 74.
constexpr key_bar_row key_bar[10] = {
    {0, "1", "Help"},   {7, "2", "Add"},      {13, "3", "Test"}, {20, "4", "Extract"},
    {30, "5", "Lock"},  {37, "6", "Move"},    {44, "7", "Volumes"}, {54, "8", "Erase"},
    {62, "9", "Menu"},  {69, "10", "Exit"},
};

// "No " carries a blank so that it wipes out the last letter of an earlier "Yes".
const char* yes_no(bool on) { return on ? "Yes" : "No "; }

// Both ends are inclusive; nothing is drawn when x2 is less than x1.
void fill_row(int x1, int x2, int y, uint8_t attr, uint8_t ch) {
  for (int x = x1; x <= x2; ++x) put_cell(x, y, attr, ch);
}

void clear_status_box() {
  // Columns 1 to 23 lie between the frame at 0 and the first column line at 24, so clearing leaves
  // both lines standing.
  for (int y = 3; y <= 20; ++y) fill_row(1, 23, y, frame_attr, ' ');
}

// The columns where a tee meets the third column line (57 in the file view, 60 in the
// archive view).
int third_line_column() { return panel.view == archive_view ? 60 : 57; }

void draw_rule_row(int y, uint8_t tee, bool cross_at_48) {
  put_cell(0, y, frame_attr, ch_double_vertical);
  fill_row(1, 78, y, frame_attr, ch_horizontal);
  put_cell(79, y, frame_attr, ch_double_vertical);
  // The tees go in after the horizontal line because fill_row covers their columns.
  for (int x : {24, 38, 48, third_line_column(), 67}) put_cell(x, y, frame_attr, tee);
  // Row 22 continues the line at column 48 downwards, so the rule above it needs a cross there
  // instead of a tee.
  if (cross_at_48) put_cell(48, y, frame_attr, ch_cross);
}

void draw_headings() {
  put_cell(0, 1, frame_attr, ch_double_vertical);
  fill_row(1, 78, 1, frame_attr, ' ');
  put_cell(79, 1, frame_attr, ch_double_vertical);
  put_text(27, 1, heading_attr, "Name");
  put_text(40, 1, heading_attr, "Size");
  put_text(51, 1, heading_attr, "Date");
  put_text(60, 1, heading_attr, "Time");
  // The archive headings overwrite the file ones: "Packed" in 50 to 55 covers "Date" in 51 to 54,
  // and "Ratio" covers "Time" from column 60.
  if (panel.view == archive_view) {
    put_text(50, 1, heading_attr, "Packed");
    put_text(60, 1, heading_attr, "Ratio");
  }
}

void draw_list_rows_frame() {
  for (int y = 3; y <= 20; ++y) {
    put_cell(0, y, frame_attr, ch_double_vertical);
    // This also erases the list, the status box and the logo, which is why draw_screen paints the
    // logo afterwards and show_panel draws the page after draw_screen.
    fill_row(1, 78, y, frame_attr, ' ');
    put_cell(79, y, frame_attr, ch_double_vertical);
    for (int x : {24, 38, 48, third_line_column(), 67}) put_cell(x, y, frame_attr, ch_vertical);
  }
}

long free_memory_kilobytes() {
  // The host's available memory, capped so the six columns of the status box hold it.
  long pages = sysconf(_SC_AVPHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for a value it can't give; the box then shows 0.
  if (pages < 0 || page_size < 0) return 0;
  // Widening before the multiplication keeps the byte count in 64 bits. With 262144 pages of 4096
  // bytes this gives 1048576, which the next line caps at 999999.
  long long kilobytes = static_cast<long long>(pages) * page_size / 1024;
  return static_cast<long>(std::min<long long>(kilobytes, 999999));
}

void draw_free_memory(int row) {
  char text[16];
  put_text(2, row, frame_attr, "Free memory");
  std::snprintf(text, sizeof text, "%6ldK", free_memory_kilobytes());
  put_text(16, row, value_attr, text);
}

void draw_free_space() {
  int drive = dos_get_drive();
  char text[32];
  std::snprintf(text, sizeof text, " Free space on %c", 'A' + drive);
  put_text(1, 20, frame_attr, text);
  unsigned long kilobytes = dos_free_space(drive) / 1024;
  // A floppy is shown in K because M would lose nearly everything: 1457664 free bytes read as
  // 1423K, but would be 1M.
  if (dos_drive_is_floppy(drive))
    std::snprintf(text, sizeof text, "%4luK", kilobytes);
  else
    std::snprintf(text, sizeof text, "%4luM", kilobytes / 1024);
  put_text(18, 20, value_attr, text);
}

void draw_label_value(int row, const char* label, int value_column, const char* value) {
  put_text(1, row, frame_attr, label);
  put_text(value_column, row, value_attr, value);
}

void move_up_action() { move_up(); }
void move_down_action() { move_down(); }
void select_drive_action(int drive) { select_drive(drive); }
// A click on a key bar label types its function key, which the main loop then reads
// like any other key.
void function_key_action(int number) {
  input_event key;
  key.kind = input_key;
  // A zero character code with a scan code is how a key without a character is reported. The scan
  // codes of F1 to F10 follow one another, so number 3 becomes scan_f1 + 2.
  key.ascii = 0;
  key.scan = static_cast<uint8_t>(scan_f1 + number - 1);
  input_push(key);
}

void enter_click_cells() {
  // Three columns around the scroll bar line at 67 make the arrows easier to hit. Cells are
  // appended, so this must run once per reset; draw_screen ensures it through first_draw.
  for (int x = 66; x <= 68; ++x) {
    add_click_cell(x, 3, move_up_action);
    add_click_cell(x, 20, move_down_action);
  }
}

void draw_label(const hot_label& label, uint8_t attr) {
  put_text(label.first_column, label.row, attr, label.text);
}

// The file name of the open archive, without its directory.
const char* archive_file_name() {
  const char* path = archive_state.current_archive;
  const char* slash = std::strrchr(path, '\\');
  const char* colon = std::strrchr(path, ':');
  // The last backslash decides, then a colon for a name like "C:T.TAQ", else the whole text is the
  // name. The result points into current_archive and changes with it.
  const char* start = slash ? slash + 1 : colon ? colon + 1 : path;
  return start;
}

}  // namespace

// ---- Frame.

void draw_logo() {
  // Seventeen lines from row 3 end on row 19, inside the list frame.
  for (int i = 0; i < 17; ++i) put_text(70, 3 + i, logo_attr, logo_lines[i]);
}

void draw_screen(bool full) {
  (void)full;  // every redraw repaints rows 0..22; the first one also the rows below
  // The pointer is hidden while cells under it change, and shown again once the screen is
  // complete.
  pointer_hide();
  put_cell(0, 0, frame_attr, ch_double_top_left);
  fill_row(1, 78, 0, frame_attr, ch_horizontal);
  put_cell(79, 0, frame_attr, ch_double_top_right);
  put_centered(0, 79, 0, frame_attr, long_title);
  draw_headings();
  draw_rule_row(2, ch_tee_down, false);
  draw_list_rows_frame();
  draw_logo();
  draw_rule_row(21, ch_tee_up, true);
  put_cell(0, 22, frame_attr, ch_double_vertical);
  fill_row(1, 78, 22, frame_attr, ' ');
  put_cell(48, 22, frame_attr, ch_vertical);
  put_cell(79, 22, frame_attr, ch_double_vertical);
  // The bottom rows are painted just once. The drive bar has to follow the double line it is
  // written over, and the blank stripe of row 24 has to be there before draw_key_bar writes on it.
  if (shell_screen.first_draw) {
    put_cell(0, 23, frame_attr, ch_double_bottom_left);
    fill_row(1, 78, 23, frame_attr, ch_double_horizontal);
    put_cell(79, 23, frame_attr, ch_double_bottom_right);
    draw_drive_bar();
    fill_row(0, 79, 24, key_bar_attr, ' ');
    enter_click_cells();
  }
  pointer_show();
}

void draw_key_bar() {
  // Labels are entered in the table on the first pass; later passes repaint the text, since
  // entering them again would use up the table.
  const bool enter_labels = shell_screen.first_draw;
  for (int i = 0; i < 10; ++i) {
    const key_bar_row& key = key_bar[i];
    put_text(key.column, 24, key_number_attr, key.number);
    int label_column = key.column + static_cast<int>(std::strlen(key.number));
    if (enter_labels)
      add_hot_label(key.label, label_column, 24, key_label_attr, function_key_action, i + 1);
    else
      put_text(label_column, 24, key_label_attr, key.label);
  }
  // Clearing the flag after the loop ends the first draw for draw_screen as well: from here on it
  // leaves rows 23 and 24 alone.
  shell_screen.first_draw = false;
}

// ---- Status box.

void draw_status_row(int row) {
  switch (row) {
    case 8: draw_label_value(8, " Password ", 16, yes_no(settings.password_set)); break;
    case 9:
      // The minimum keeps the index inside level_names: a level past the end shows the last name.
      // The volume size in row 13 is bounded the same way.
      draw_label_value(9, " Method ", 15, level_names[std::min<int>(settings.level, level_count - 1)]);
      break;
    case 10: draw_label_value(10, " Log errors", 16, yes_no(settings.log_enabled)); break;
    case 11: draw_label_value(11, " Comment File ", 16, yes_no(settings.comment_set)); break;
    case 12: draw_label_value(12, " Exceptions", 16, yes_no(settings.exceptions_enabled)); break;
    case 13:
      draw_label_value(13, " Volumes", 15,
                       volume_sizes[std::min<int>(settings.volume_index, volume_index_count - 1)].menu_text);
      break;
    default: break;
  }
}

void draw_status_password() {
  // Row 8 of the archive view holds the "Locked" flag, so the password moves to row 19, just above
  // the free memory.
  const int row = panel.view == archive_view ? 19 : 8;
  draw_label_value(row, " Password ", 16, yes_no(settings.password_set));
}

void draw_status_files() {
  pointer_hide();
  // The two views place different texts on the same rows, so the old box must go before the new
  // one is written.
  clear_status_box();
  put_centered(1, 24, 3, heading_attr, credit_lines[0]);
  put_centered(1, 24, 4, heading_attr, credit_lines[1]);
  fill_row(2, 22, 7, frame_attr, ch_horizontal);
  put_centered(1, 24, 7, value_attr, " ALT - Commands ");
  for (int row = 8; row <= 13; ++row) draw_status_row(row);
  put_text(1, 14, frame_attr, " Save Setup");
  fill_row(2, 22, 16, frame_attr, ch_horizontal);
  put_centered(1, 24, 17, value_attr, version_text);
  fill_row(2, 22, 18, frame_attr, ch_horizontal);
  draw_free_memory(19);
  draw_free_space();
  draw_path(panel.current_dir);
  pointer_show();
}

uint32_t global_ratio_tenths(uint32_t packed, uint32_t total) {
  // Keeps packed * 1000 within 32 bits: 1000000 gives 1000000000, and the largest scaled value,
  // 4294967, gives 4294967000. For 2500000 of 10000000 the division leaves 2500 and 10000, so the
  // result is 250, or 25.0 percent.
  if (packed > 1000000) {
    packed /= 1000;
    total /= 1000;
  }
  // This check follows the scaling because a total below 1000 can become 0 there too.
  if (total == 0) total = 1;
  return packed * 1000 / total;
}


// Walks nothing itself: the figures are those the last walk left in walk_state, and the flags come
// from archive_state, so both must be current when this is called.
void draw_status_archive() {
  char text[32];
  pointer_hide();
  clear_status_box();
  char name[catalogue_name_size];
  // The upper-casing below works on this copy, so current_archive keeps its own spelling.
  std::snprintf(name, sizeof name, "%s", archive_file_name());
  for (char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  put_text(2, 4, frame_attr, "Archive");
  // Padded and cut to 12 characters, the length of an 8.3 name, which ends the text at column 22
  // like the values below it.
  std::snprintf(text, sizeof text, "%12.12s", name);
  put_text(11, 4, heading_attr, text);

  const struct { int row; const char* label; bool on; } flags[] = {
      {5, "Commented", archive_state.commented != 0},
      {6, "Volumes", archive_state.volume_index != 0},
      {7, "Encrypted", archive_state.enciphered != 0},
      {8, "Locked", archive_state.locked != 0},
  };
  for (const auto& f : flags) {
    put_text(2, f.row, frame_attr, f.label);
    std::snprintf(text, sizeof text, "%12s", yes_no(f.on));
    put_text(11, f.row, value_attr, text);
  }

  // The counter runs one ahead of the entries: three entries leave it at 4 and an empty archive at
  // 1. The test for 0 keeps the unsigned subtraction from wrapping.
  const uint32_t files = walk_state.entry_counter > 0 ? walk_state.entry_counter - 1 : 0;
  const struct { int row; const char* label; uint32_t value; } figures[] = {
      {9, "Files", files},
      {10, "Total", walk_state.total_unpacked},
      {11, "Packed", walk_state.total_packed},
  };
  for (const auto& f : figures) {
    put_text(2, f.row, frame_attr, f.label);
    std::snprintf(text, sizeof text, "%11lu", static_cast<unsigned long>(f.value));
    put_text(12, f.row, value_attr, text);
  }

  uint32_t r = global_ratio_tenths(walk_state.total_packed, walk_state.total_unpacked);
  put_text(2, 12, frame_attr, "Global ratio");
  // The ratio is in tenths, so 341 prints as 34.1%.
  std::snprintf(text, sizeof text, "%6u.%u%%", r / 10, r % 10);
  put_text(14, 12, value_attr, text);

  put_text(2, 13, frame_attr, "Dictionary");
  // Right-aligned to column 22 like the others, from 12 so the label keeps its "y".
  std::snprintf(text, sizeof text, "%11s", "64K");
  put_text(12, 13, value_attr, text);
  put_text(2, 14, frame_attr, "Version");
  std::snprintf(text, sizeof text, "%10d.%d", archive_state.version / 10, archive_state.version % 10);
  put_text(11, 14, value_attr, text);

  // Entry 0 is the way back to the parent, so entry 1 is the first item; without one there is no
  // method to show.
  if (const panel_entry* first = panel_at(1)) draw_method_line(*first);
  if (shell_screen.archive_password_shown) draw_status_password();
  draw_free_memory(20);
  draw_path(panel.archive_path);
  pointer_show();
}

// ---- Info and path lines.


void draw_path(const char* path) {
  char text[panel_text_size + 1];
  std::snprintf(text, sizeof text, "%s", path);
  size_t n = std::strlen(text);
  // Drops a closing backslash, so "C:\" is shown as "C:".
  if (n > 0 && text[n - 1] == '\\') text[n - 1] = '\0';
  // Paths with a drive use style 0, which keeps "C:\" in front of the dots; paths inside an
  // archive use style 1, which keeps their first letter.
  shorten_path(text, 28, text[0] && text[1] == ':' ? 0 : 1);
  char line[40];
  // The padding to 28 columns wipes out the rest of a longer path shown before.
  std::snprintf(line, sizeof line, "%-28.28s", text);
  put_text(50, 22, info_attr, line);
}

// ---- Drive bar.

void draw_drive_bar() {
  drive_list& list = shell_screen.drives;
  // An empty list marks the first call, which finds the drives and enters their labels; later
  // calls repaint from the stored list.
  const bool enter_labels = list.count == 0;
  if (enter_labels) {
    for (int d = 0; d < 26; ++d) {
      // Unmapped letters leave no gap, so position and drive number differ: with A: and C: mapped,
      // drives holds 0 and 2.
      if (!dos_drive_mapped(d)) continue;
      int i = list.count++;
      list.drives[i] = d;
      std::snprintf(list.items[i], sizeof list.items[i], " %c ", 'A' + d);
      // These pointers aim into this same object, so a copy of the list would still refer to the
      // items here.
      list.item_texts[i] = list.items[i];
    }
  }
  put_text(1, 23, value_attr, "[ ");
  int column = 3;
  for (int i = 0; i < list.count; ++i, column += 2) {
    char letter[2] = {static_cast<char>('A' + list.drives[i]), '\0'};
    put_cell(column - 1, 23, value_attr, ' ');
    if (enter_labels)
      add_hot_label(letter, column, 23, value_attr, select_drive_action, list.drives[i]);
    else
      put_text(column, 23, value_attr, letter);
  }
  // The loop leaves column two past the last letter: two drives stand at 3 and 5, and the bracket
  // closes at 7.
  put_text(column - 1, 23, value_attr, " ]");
}

void show_panel(int archive, bool full) {
  panel.cursor_index = 0;
  panel.top_index = 0;
  panel.selected_count = 0;
  panel.selected_bytes = 0;
  panel.cursor_row = list_first_row;
  pointer_hide();
  if (archive) {
    // The view has to change before draw_screen, which takes the headings and the third column
    // line from it.
    panel.view = archive_view;
    load_list(panel.archive_path);
    if (full) draw_screen(full);
    draw_page(0);
    highlight_cursor();
  } else {
    std::string dir = dos_current_dir_slash();
    // Only a root such as "C:\" has three characters and keeps its backslash.
    if (dir.size() > 3) dir.pop_back();  // "C:\TMP\X" as the system reports it, "C:\" kept
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dir.c_str());
    // Read before the view is overwritten, because leaving the archive view needs a new frame even
    // without full.
    const bool was_archive = panel.view == archive_view;
    panel.view = file_view;
    load_list(panel.current_dir);
    if (shell_screen.first_draw || was_archive || full) {
      draw_screen(full);
      // Coming back from an archive, row 24 still holds the key bar, since draw_screen repaints it
      // on the first draw only.
      if (!was_archive) draw_key_bar();
    }
    draw_page(0);
    highlight_cursor();
    draw_status_files();
  }
  pointer_show();
}

void select_drive(int drive) {
  if (panel.view == archive_view) return;
  const int previous = dos_get_drive();
  // Choosing the current drive again does nothing, except for a floppy, whose disk may have been
  // changed.
  if (drive == previous && !dos_drive_is_floppy(drive)) return;
  bool has_files = false;
  if (dos_set_drive(drive) == 0) {
    // The directory is asked for after the switch, so the search looks at the new drive.
    std::string search_pattern = dos_current_dir_slash() + "*.*";
    dos_find_data found{};
    has_files = dos_find_first(search_pattern.c_str(), 0x37, &found) == 0;
    dos_find_close(&found);
  }
  if (!has_files) {
    char line[32];
    std::snprintf(line, sizeof line, "Drive %c: has no", 'A' + drive);
    error_box(line, "Files");
    // The list was not touched yet, so restoring the drive is enough to stay where the user was. A
    // drive that can't be selected and one without files end here alike.
    dos_set_drive(previous);
    return;
  }
  show_panel(0, false);
}

// ---- Hot labels and click cells.

int add_hot_label(const char* text, int column, int row, uint8_t attr, void (*action)(int),
                  int argument) {
  // The text is drawn even when the table is full; it then just doesn't react to the mouse.
  put_text(column, row, attr, text);
  if (shell_screen.label_count >= hot_label_max) return 0;
  hot_label& label = shell_screen.labels[shell_screen.label_count++];
  std::snprintf(label.text, sizeof label.text, "%s", text);
  label.first_column = column;
  // Measured on the stored text, which is cut to 9 characters, so the reacting columns match what
  // a repaint draws. "Extract" at column 21 ends at 28, and 21 to 27 react.
  label.end_column = column + static_cast<int>(std::strlen(label.text));
  label.row = row;
  label.attr = attr;
  label.action = action;
  label.argument = argument;
  return shell_screen.label_count;
}

void clear_hover_label() {
  int lit = shell_screen.hover_label;
  // Labels are numbered from 1, hence the lit - 1 below; 0 means that none is lit.
  if (lit > 0 && lit <= shell_screen.label_count) {
    const hot_label& label = shell_screen.labels[lit - 1];
    draw_label(label, label.attr);
  }
  shell_screen.hover_label = 0;
}

int hover_labels(int column, int row) {
  // With the ALT menu open nothing is repainted and the lit label keeps its number.
  if (shell_screen.alt_menu_open) return 0;
  for (int i = 1; i <= shell_screen.label_count; ++i) {
    const hot_label& label = shell_screen.labels[i - 1];
    if (label.row != row || column < label.first_column || column >= label.end_column) continue;
    // Repaints when the pointer enters another label, not on each call, so resting on a label
    // causes no flicker.
    if (i != shell_screen.hover_label) {
      pointer_hide();
      clear_hover_label();
      draw_label(label, lit_attr);
      shell_screen.hover_label = i;
      pointer_show();
    }
    return i;
  }
  if (shell_screen.hover_label) {
    pointer_hide();
    clear_hover_label();
    pointer_show();
  }
  return 0;
}

bool run_hover_label() {
  int lit = shell_screen.hover_label;
  // The label is the one hover_labels lit last, not one looked up from the click, so the caller
  // must have passed it the current pointer position.
  if (lit <= 0 || lit > shell_screen.label_count) return false;
  const hot_label& label = shell_screen.labels[lit - 1];
  if (label.action) label.action(label.argument);
  return true;
}

int add_click_cell(int column, int row, void (*action)()) {
  // A full table answers 0, which can't be mistaken for a cell because the count returned below
  // starts at 1.
  if (shell_screen.cell_count >= click_cell_max) return 0;
  shell_screen.cells[shell_screen.cell_count++] = click_cell{column, row, action};
  return shell_screen.cell_count;
}

bool run_click_cell(int column, int row) {
  for (int i = 0; i < shell_screen.cell_count; ++i) {
    const click_cell& cell = shell_screen.cells[i];
    if (cell.column != column || cell.row != row) continue;
    if (cell.action) cell.action();
    // The first matching cell ends the search, and it counts as a hit even without an action.
    return true;
  }
  return false;
}
