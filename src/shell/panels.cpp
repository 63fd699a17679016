// The shell's list on screen: loading both views, row formats and colours, the cursor,
// the scroll bar, the info line, selection by hand and by pattern, and the quick search.
#include "shell/panels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/catalogue.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "screen/boxes.h"
#include "screen/edit_line.h"
#include "screen/mouse.h"

// Keeps the list of entries in panel and draws it, for a directory on disk or for an open archive.
// A load fills and sorts panel.entries; drawing then turns an entry into a fixed-width row, with
// its colour picked separately. Cursor functions share cursor_index, top_index and cursor_row,
// which must agree: the row is the index less the top, counted from list_first_row. They hide the
// pointer, repaint the plain rows, and draw the highlighted row last. Selection changes go through
// select_entry, which keeps the count and byte total in step, and the quick search moves the
// cursor through a hook called while text is typed.
int thumb_offset = 1;

namespace {

// Code page 437 characters of the rows and the scroll bar.
constexpr char bar = '\xB3';           // │
constexpr uint8_t shade = 0xB1;        // ▒
constexpr uint8_t arrow_up = 0x18;     // ↑
constexpr uint8_t arrow_down = 0x19;   // ↓
constexpr uint8_t split_left = 0x11;   // ◄ the entry began in the previous volume
constexpr uint8_t split_right = 0x10;  // ► the entry goes on in the next volume

// The sum 1 + 2 + 4 + 16 + 32. Bit 8, the volume label, is left out, so labels aren't asked for.
constexpr uint8_t find_mask = 0x37;  // read-only, hidden, system, directory, archive
constexpr uint8_t blank_attr = 0x8F;
constexpr uint8_t shading_attr = 0x87;
constexpr uint8_t arrow_attr = 0x8E;
constexpr uint8_t thumb_attr = 0x8D;
constexpr uint8_t search_attr = 0x8A;
constexpr uint8_t info_line_attr = 0x8E;     // the info line under the list
constexpr uint8_t method_label_attr = 0x8F;  // the status box's labels and values
constexpr uint8_t method_value_attr = 0x8B;

// The way out is spelled "<RETURN>" at the top of an archive and ".." everywhere else, so both
// must be recognised.
bool is_parent_name(const char* name) {
  return std::strcmp(name, "..") == 0 || std::strcmp(name, "<RETURN>") == 0;
}

// Copies at most size - 1 characters and always ends the text, so size must be at least 1.
void copy_case(char* out, const char* in, size_t size, bool upper) {
  size_t i = 0;
  for (; i + 1 < size && in[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // Only ASCII letters change case, as the DOS string functions did.
    if (c < 128) c = static_cast<unsigned char>(upper ? std::toupper(c) : std::tolower(c));
    out[i] = static_cast<char>(c);
  }
  out[i] = '\0';
}

// A size in nine columns; sizes of ten digits go to kilobytes so the row keeps its shape.
void size_field(uint32_t size, char out[10]) {
  // 999999999 still fills the nine columns as it is; 1000000000 becomes "  976562K".
  if (size <= 999999999u)
    std::snprintf(out, 10, "%9lu", static_cast<unsigned long>(size));
  else
    std::snprintf(out, 10, "%8luK", static_cast<unsigned long>(size / 1024));
}

// Unpacks a DOS date: five bits of day, four of month, seven of years since 1980. 0x586F gives day
// 15, month 3 and year 1980 + 44, shown as "15-03-24".
void date_field(uint16_t date, char out[9]) {
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  std::snprintf(out, 9, "%02d-%02d-%02d", day, month, year % 100);
}

// Unpacks a DOS time, whose seconds are stored halved to fit five bits. 0x6DAA gives 13 hours, 45
// minutes and 10 * 2 seconds, shown as "13-45-20".
void time_field(uint16_t time, char out[9]) {
  int hours = time >> 11, minutes = (time >> 5) & 63, seconds = (time & 31) * 2;
  std::snprintf(out, 9, "%02d-%02d-%02d", hours, minutes, seconds);
}

void ratio_field(const panel_entry& e, char out[6]) {
  // Read once, so the compiler too sees the tested 0..99 at the snprintf: five characters.
  const int whole = e.ratio;
  // A negative ratio or one of 100 and more shows as "100.0"; 47 with tenths 3 shows as " 47.3".
  // Both forms fill five columns.
  if (whole >= 100 || whole < 0)
    std::snprintf(out, 6, "100.0");
  else
    std::snprintf(out, 6, "%3d.%d", whole, e.ratio_tenths % 10);
}

// The numbers 38, 48, 60 and 57 are screen columns, turned into offsets in the text. The bars must
// stand where format_row puts them, or the column lines break below the last entry.
void blank_row_text(int view, char out[row_text_width + 1]) {
  std::memset(out, ' ', row_text_width);
  out[row_text_width] = '\0';
  out[38 - list_first_column] = bar;
  out[48 - list_first_column] = bar;
  out[(view == archive_view ? 60 : 57) - list_first_column] = bar;
}

bool encrypted_archive() { return archive_state.enciphered != 0; }

bool list_empty() { return panel.last_index < 0; }

// Keeps selected_count and selected_bytes equal to the sum over the selected entries. The early
// return on an unchanged state is what stops an entry from being counted twice. The parent entry
// can't be selected.
void select_entry(panel_entry& e, bool on) {
  if (entry_selected(e) == on) return;
  if (on && entry_is_parent(e)) return;
  set_entry_selected(e, on);
  if (on) {
    panel.selected_count += 1;
    panel.selected_bytes += e.size;
  } else {
    panel.selected_count -= 1;
    panel.selected_bytes -= e.size;
  }
}

// Redraws the rows from `top` without touching the cursor (draw_page(0) resets it).
void draw_rows(int32_t top) {
  char blank[row_text_width + 1];
  blank_row_text(panel.view, blank);
  for (int r = 0; r < list_rows; ++r) {
    int32_t index = top + r;
    // Both ends are tested, so rows past the end of the list, or all of them when it is empty,
    // come out blank.
    if (index >= 0 && index <= panel.last_index)
      draw_row(list_first_row + r, false, index, row_only, 0);
    else
      put_text(list_first_column, list_first_row + r, blank_attr, blank);
  }
}

void draw_cursor_plain() {
  if (!list_empty()) draw_row(panel.cursor_row, false, panel.cursor_index, row_only, 0);
}

// Row and top for an index after a jump of the page keys.
void place_cursor(int32_t index) {
  panel.cursor_index = index;
  // An index above 17 lands on the eighteenth row: 30 gives top 13 and row offset 17. Smaller ones
  // keep the list at its start, so 10 gives top 0 and row offset 10.
  panel.top_index = index > 17 ? index - 17 : 0;
  panel.cursor_row = static_cast<int>(index - panel.top_index) + list_first_row;
}

// Grows the list by one entry; false (after the error box) when memory runs out.
bool append_entry(const panel_entry& e) {
  try {
    panel_append(e);
  } catch (const std::bad_alloc&) {
    error_box("Not Enough", "MEMORY");
    return false;
  }
  return true;
}

void load_file_view(const char* dir) {
  char search_pattern[panel_text_size + 8];
  size_t n = std::strlen(dir);
  // A root such as "C:\" already ends in a backslash and gives "C:\*.*", while "C:\WORK" needs one
  // added.
  bool has_slash = n > 0 && dir[n - 1] == '\\';
  std::snprintf(search_pattern, sizeof search_pattern, "%s%s*.*", dir, has_slash ? "" : "\\");
  dos_find_data found{};
  int r = dos_find_first(search_pattern, find_mask, &found);
  while (r == 0) {
    // The directory's entry for itself is dropped, but ".." stays in the list as the way up.
    if (std::strcmp(found.name, ".") != 0) {
      panel_entry e;
      set_entry_name(e, found.name);
      e.size = found.size;
      e.date = found.date;
      e.time = found.time;
      set_entry_kind(e, (found.attrib & attr_directory) ? kind_directory : kind_file);
      // When memory runs out the entries read so far stay, and the search is still closed and the
      // list sorted.
      if (!append_entry(e)) break;
    }
    r = dos_find_next(&found);
  }
  dos_find_close(&found);
  sort_entries(0);
}

void load_archive_view() {
  panel_entry parent;
  // An empty archive_path means the top of the archive, where going up leaves the archive.
  std::strcpy(parent.name, panel.archive_path[0] ? ".." : "<RETURN>");
  set_entry_kind(parent, kind_directory);
  if (!append_entry(parent)) return;
  panel_entry item;
  int r = first_view_item(item, panel.archive_path);
  // The comment is the archive's first entry; the list does not show it. (The walk has
  // just read the header flags.)
  bool skip_comment = panel.archive_path[0] == '\0' && archive_state.commented;
  while (r == 0) {
    if (skip_comment)
      skip_comment = false;
    else if (!append_entry(item))
      break;
    // A fresh entry for each step, so that no field of the previous one is carried over.
    item = panel_entry{};
    r = next_view_item(item);
  }
  if (walk_state.entry_counter >= wait_box_threshold)
    close_box(wait_box_x1, wait_box_y1, wait_box_x2, wait_box_y2, wait_box_slot);
  // A broken chain hides the entries after it: the list alone would look complete.
  const bool walked = r != 0 && archive_state.file >= 0 && walk_state.abort_state == 0;
  // Checked only when the walk ended by itself, with the archive open and no abort. After a stop
  // for lack of memory r is still 0, and the chain's end was never due.
  if (walked && !chain_reached_end()) error_box("Archive is DAMAGED", "Only what could be read is listed");
  // Sorting starts at index 1 so that the parent entry keeps the first place.
  sort_entries(1);
}

// Directories come before files, then the name decides, then the extension. Equal entries give
// false both ways, which std::stable_sort requires of its comparison.
bool entry_before(const panel_entry& a, const panel_entry& b) {
  bool a_dir = entry_kind(a) != kind_file, b_dir = entry_kind(b) != kind_file;
  if (a_dir != b_dir) return a_dir;
  int c = std::strncmp(a.name, b.name, sizeof a.name);  // compares as unsigned bytes
  if (c != 0) return c < 0;
  return std::strncmp(a.ext, b.ext, sizeof a.ext) < 0;
}

void full_name_upper(const panel_entry& e, char out[entry_file_name_size]) {
  char name[entry_file_name_size];
  entry_file_name(name, e, false);
  copy_case(out, name, entry_file_name_size, true);
}

// Splits "NAME.EXT" at its last dot, the dot dropped.
void split_pattern(const char* pattern, char* base, char* ext, size_t size) {
  // "A.B.TXT" splits into "A.B" and "TXT". Without a dot the whole text is the base and the
  // extension is empty. Both buffers must hold size bytes, as longer parts are cut to size - 1.
  const char* dot = std::strrchr(pattern, '.');
  size_t base_length = dot ? static_cast<size_t>(dot - pattern) : std::strlen(pattern);
  base_length = std::min(base_length, size - 1);
  std::memcpy(base, pattern, base_length);
  base[base_length] = '\0';
  ext[0] = '\0';
  if (dot) {
    std::strncpy(ext, dot + 1, size - 1);
    ext[size - 1] = '\0';
  }
}

bool row_visible(int32_t index) {
  return index >= panel.top_index && index < panel.top_index + list_rows;
}

// The row is worked out from top_index, so the entry must be on the page; select_matching asks
// row_visible first.
void redraw_entry_row(int32_t index) {
  int row = static_cast<int>(index - panel.top_index) + list_first_row;
  draw_row(row, index == panel.cursor_index, index, row_only, 0);
}

}  // namespace

// ---- Loading and sorting.

void sort_entries(int32_t first) {
  // Also covers an empty list with first = 1, where begin() + first would lie past the end.
  if (panel_count() - first <= 1) return;
  // The stable sort leaves entries with the same name and extension in the order they were read.
  std::stable_sort(panel.entries.begin() + first, panel.entries.end(), entry_before);
}

void load_list(const char* dir) {
  panel_clear();
  panel.entries.shrink_to_fit();  // the old list is released, as each load frees it
  if (panel.view == archive_view)
    load_archive_view();
  else
    load_file_view(dir ? dir : panel.current_dir);
}

// ---- Rows.

uint32_t packed_size_of(const panel_entry& e) {
  // A ratio of 47 with tenths 3 gives 473, so 2000 bytes count as 2000 * 473 / 1000 = 946 packed.
  int factor = e.ratio * 10 + e.ratio_tenths;  // tenths of a percent
  if (e.ratio < 0 || factor >= 1000) return e.size;
  // Above a million bytes the division comes first and drops the remainder: 1500999 at 473 gives
  // 1500 * 473 = 709500. The result is an estimate for display, not the stored size.
  uint64_t packed = e.size > 1000000 ? static_cast<uint64_t>(e.size / 1000) * factor
                                     : static_cast<uint64_t>(e.size) * factor / 1000;
  return static_cast<uint32_t>(std::min<uint64_t>(packed, e.size));
}

// Lays out one row of text without colour. Directories are shown in capitals and files in small
// letters. The column widths must keep adding up to the same total in each of the four formats,
// since the bars are part of the text.
void format_row(const panel_entry& e, int view, bool encrypted, char out[row_text_width + 1]) {
  char text[96];
  char date[9], time[9], size[10];
  date_field(e.date, date);
  time_field(e.time, time);
  size_field(e.size, size);
  if (entry_kind(e) != kind_file) {
    char name[panel_name_size], ext[panel_ext_size];
    copy_case(name, e.name, sizeof name, true);
    copy_case(ext, e.ext, sizeof ext, true);
    // The literals are split before "DIR" because D is a hex digit and would otherwise be taken
    // into the \xC4 escape. Both labels are nine characters, the width of the size column.
    const char* label = is_parent_name(e.name) ? "\x10UP\xC4\xC4" "DIR\x11" : "\x10SUB\xC4" "DIR\x11";
    if (view == archive_view)
      std::snprintf(text, sizeof text, "%-8s %4s%c%9s%c   %8s%c%5s", name, ext, bar, label, bar,
                    " ", bar, " ");
    else
      std::snprintf(text, sizeof text, "%-8s %4s%c%9s%c%8s%c%8s", name, ext, bar, label, bar,
                    date, bar, time);
  } else {
    char name[panel_name_size], ext[panel_ext_size];
    copy_case(name, e.name, sizeof name, false);
    copy_case(ext, e.ext, sizeof ext, false);
    if (view == archive_view) {
      char packed[10], ratio[6];
      size_field(packed_size_of(e), packed);
      ratio_field(e, ratio);
      uint8_t split = entry_split(e);
      char mark1 = ' ', mark2 = ' ';
      // Split 1 shows the left arrow and split 2 the right arrow, both in the first mark column.
      // Only split 3, an entry that goes on at both ends, uses the second column as well.
      if (split == 1 || split == 3) mark1 = static_cast<char>(split_left);
      if (split == 2) mark1 = static_cast<char>(split_right);
      if (split == 3) mark2 = static_cast<char>(split_right);
      std::snprintf(text, sizeof text, "%-8s %c%-3s%c%s%c%c%c%s%c%5s", name,
                    encrypted ? '*' : ' ', ext, bar, size, bar, mark1, mark2, packed, bar, ratio);
    } else {
      std::snprintf(text, sizeof text, "%-8s  %-3s%c%s%c%8s%c%8s", name, ext, bar, size, bar,
                    date, bar, time);
    }
  }
  // Every format is 41 characters; pad or cut so a row never spills past column 65.
  size_t n = std::strlen(text);
  if (n < row_text_width) std::memset(text + n, ' ', row_text_width - n);
  std::memcpy(out, text, row_text_width);
  out[row_text_width] = '\0';
}

// The order of the tests is the order of precedence: a selected entry shows as selected even when
// it is split. Under the cursor directories have no colour of their own and share the one for
// other entries.
uint8_t row_attr(const panel_entry& e, bool highlighted) {
  bool split = entry_split(e) != 0;
  if (highlighted) {
    if (entry_selected(e)) return cursor_attr_selected;
    return split ? cursor_attr_split : cursor_attr_other;
  }
  if (entry_selected(e)) return row_attr_selected;
  if (entry_kind(e) != kind_file) return row_attr_directory;
  if (split) return row_attr_split;
  return row_attr_file;
}

void draw_row(int row, bool highlighted, int32_t index, int scroll, int info) {
  const panel_entry* e = panel_at(index);
  char text[row_text_width + 1];
  if (e) {
    format_row(*e, panel.view, encrypted_archive(), text);
    put_text(list_first_column, row, row_attr(*e, highlighted), text);
    // Each archive file row drawn rewrites the method line, so the last one drawn decides what it
    // says. That is why the cursor's row is drawn after the rest of the page.
    if (panel.view == archive_view && entry_kind(*e) == kind_file) draw_method_line(*e);
  } else {
    blank_row_text(panel.view, text);
    put_text(list_first_column, row, blank_attr, text);
  }
  if (scroll == with_scroll_bar) draw_scroll_bar();
  if (info) draw_info_line(index);
}

// A top of 0 also sets cursor_index and top_index to 0, but cursor_row is left to the caller;
// go_first sets it beforehand. Other values draw the page and store nothing.
void draw_page(int32_t top) {
  if (top == 0) {
    panel.cursor_index = 0;
    panel.top_index = 0;
  }
  draw_rows(top);
}

void draw_scroll_bar() {
  const int x = scroll_bar_column;
  // With no entry or a single one there is nothing to scroll, and the division by last_index below
  // would fail for 0.
  if (panel.last_index <= 0) {
    for (int y = list_first_row; y <= list_last_row; ++y) put_text(x, y, blank_attr, " \xB3 ");
    return;
  }
  for (int y = list_first_row; y <= list_last_row; ++y)
    for (int i = 0; i < 3; ++i) put_cell(x + i, y, shading_attr, shade);
  put_cell(x + 1, list_first_row, arrow_attr, arrow_up);
  put_cell(x + 1, list_last_row, arrow_attr, arrow_down);
  // Scales the cursor to 0..16: entry 50 with last_index 100 gives 8, and the last entry gives 16.
  // The product is taken in 64 bits so that a large index can't overflow.
  int64_t g = static_cast<int64_t>(panel.cursor_index) * 16 / panel.last_index;
  // Raised to at least 1, or the thumb would cover the up arrow on the first row.
  thumb_offset = static_cast<int>(std::max<int64_t>(g, 1));
  put_text(x, list_first_row + thumb_offset, thumb_attr, "TAQ");
}

void highlight_cursor() {
  if (list_empty()) {
    draw_scroll_bar();
    draw_info_line(-1);
    return;
  }
  draw_row(panel.cursor_row, true, panel.cursor_index, with_scroll_bar, 1);
}

// ---- Cursor movement.

void move_up() {
  if (list_empty() || panel.cursor_index == 0) return;
  pointer_hide();
  // On the first row the list scrolls instead, and draw_rows then repaints every row, the old
  // cursor row included.
  if (panel.cursor_row != list_first_row) draw_cursor_plain();
  panel.cursor_index -= 1;
  if (panel.cursor_row > list_first_row) {
    panel.cursor_row -= 1;
  } else {
    panel.top_index -= 1;
    draw_rows(panel.top_index);
  }
  highlight_cursor();
  pointer_show();
}

void move_down() {
  if (list_empty() || panel.cursor_index >= panel.last_index) return;
  pointer_hide();
  if (panel.cursor_row <= list_last_row - 1) draw_cursor_plain();
  panel.cursor_index += 1;
  panel.cursor_row += 1;
  // The row has stepped below the list, so the page scrolls by one entry and the cursor stays on
  // the last row.
  if (panel.cursor_row > list_last_row) {
    panel.top_index += 1;
    draw_rows(panel.top_index);
    panel.cursor_row = list_last_row;
  }
  highlight_cursor();
  pointer_show();
}

void page_up() {
  if (list_empty() || panel.cursor_index == 0) return;
  pointer_hide();
  // Moves 17 entries, one less than a page, and never below 0: from 40 the cursor goes to 23, with
  // top 6.
  place_cursor(panel.cursor_index > 17 ? panel.cursor_index - 17 : 0);
  draw_rows(panel.top_index);
  highlight_cursor();
  pointer_show();
}

void page_down() {
  if (list_empty() || panel.cursor_index >= panel.last_index) return;
  pointer_hide();
  // Stops at the last entry: from 5 with last_index 20 the target is 20, with top 3.
  place_cursor(std::min(panel.cursor_index + 17, panel.last_index));
  draw_rows(panel.top_index);
  highlight_cursor();
  pointer_show();
}

void go_first() {
  if (list_empty() || panel.cursor_index == 0) return;
  pointer_hide();
  // Must come before cursor_row changes, because it repaints the old row from the current row and
  // index.
  draw_cursor_plain();
  panel.cursor_row = list_first_row;
  draw_page(0);
  highlight_cursor();
  pointer_show();
}

// Puts the cursor on `target`, the page drawn so that it shows on row 20 at the latest.
static void cursor_to(int32_t target) {
  pointer_hide();
  // Drawn while row and index still describe the old position; the lines below change both.
  draw_cursor_plain();
  // Target 17 still fits with top 0, while 18 needs top 1 and shows at row offset 17.
  panel.top_index = target >= 18 ? target - 17 : 0;
  draw_rows(panel.top_index);
  panel.cursor_index = target;
  panel.cursor_row = std::clamp(static_cast<int>(target - panel.top_index) + list_first_row,
                                list_first_row, list_last_row);
  highlight_cursor();
  pointer_show();
  // Remembered so that a quiet jump_to_name to the same entry can skip the redraw.
  panel.last_found = target;
}

void go_last() {
  // Straight to the last entry: a search by its name could stop on an earlier entry
  // whose name merely begins the same way (directory READMEX before file README).
  if (list_empty() || panel.cursor_index == panel.last_index) return;
  cursor_to(panel.last_index);
}

// Finds the first entry whose full name begins with the text, in either case. An empty text
// matches the first entry of a list that has any. Returns false, with the cursor unmoved, when no
// name fits.
bool jump_to_name(const char* text, bool quiet) {
  char wanted[edit_line_buffer];
  copy_case(wanted, text, sizeof wanted, true);
  size_t n = std::strlen(wanted);
  int32_t target = -1;
  for (int32_t i = 0; i <= panel.last_index; ++i) {
    char name[entry_file_name_size];
    full_name_upper(panel.entries[static_cast<size_t>(i)], name);
    if (std::strncmp(name, wanted, n) == 0) {
      target = i;
      break;
    }
  }
  if (target < 0) return false;
  // While typing, further letters often still fit the same entry, and the page needn't be drawn
  // again.
  if (quiet && target == panel.last_found) return true;
  cursor_to(target);
  return true;
}

// ---- Selection.

void toggle_select(int32_t index) {
  panel_entry* e = panel_at(index);
  if (!e) return;
  select_entry(*e, !entry_selected(*e));
  pointer_hide();
  // The info flag is set so that the line under the list shows the new totals, or the name once
  // nothing is selected.
  draw_row(panel.cursor_row, true, panel.cursor_index, row_only, 1);
  pointer_show();
}

void invert_selection() {
  if (list_empty()) return;
  // select_entry refuses the parent entry, so it stays unselected here too.
  for (panel_entry& e : panel.entries) select_entry(e, !entry_selected(e));
  pointer_hide();
  draw_rows(panel.top_index);
  highlight_cursor();
  pointer_show();
}

// Compares position by position, ignoring case; '?', '!' and '*' accept whatever stands at their
// place. Without a '*' the lengths must agree, so "A?" takes AB but not ABC. With one, only the
// length both share is compared, so "A*" takes ABC, and "*" takes an empty extension.
bool name_part_matches(const char* pattern, const char* name) {
  size_t p = std::strlen(pattern), n = std::strlen(name);
  if (!std::strchr(pattern, '*') && p != n) return false;
  for (size_t i = 0; i < std::min(p, n); ++i) {
    char c = pattern[i];
    if (c == '*' || c == '?' || c == '!') continue;
    if (std::toupper(static_cast<unsigned char>(c)) !=
        std::toupper(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

void draw_selection_totals() {
  char text[64];
  std::snprintf(text, sizeof text, "%3lu item(s), total %9lu bytes",
                static_cast<unsigned long>(panel.selected_count),
                static_cast<unsigned long>(panel.selected_bytes));
  put_text(1, 22, 0x8E, text);
}

void draw_method_line(const panel_entry& e) {
  char text[16];
  // The same cases that ratio_field shows as 100.0. Both words are padded to 11 characters, so one
  // fully replaces the other.
  bool stored = e.ratio >= 100 || e.ratio < 0;
  put_text(1, 15, method_label_attr, " Method ");
  std::snprintf(text, sizeof text, "%11s", stored ? " Stored" : "Pressed");
  put_text(12, 15, method_value_attr, text);
}

void draw_info_line(int32_t index) {
  char text[64];
  if (panel.selected_count > 0) {
    draw_selection_totals();
    return;
  }
  // The name is shorter than the totals line that may have stood here, so the row is cleared
  // first.
  put_text(1, 22, info_line_attr, std::string(41, ' ').c_str());
  const panel_entry* e = panel_at(index);
  if (!e) return;
  if (e->ext[0])
    std::snprintf(text, sizeof text, "%8s.%-3s ", e->name, e->ext);
  else
    std::snprintf(text, sizeof text, "%8s      ", e->name);
  put_text(1, 22, info_line_attr, text);
}

// Selects or unselects by pattern. Returns true when a name fitted, even if no entry changed
// state, so false means that nothing matched.
bool select_matching(const char* pattern, bool on) {
  char base[panel_text_size], ext[panel_text_size];
  split_pattern(pattern, base, ext, sizeof base);
  bool matched = false;
  pointer_hide();
  for (int32_t i = 0; i <= panel.last_index; ++i) {
    panel_entry& e = panel.entries[static_cast<size_t>(i)];
    if (entry_is_parent(e)) continue;
    if (!name_part_matches(base, e.name) || !name_part_matches(ext, e.ext)) continue;
    matched = true;
    if (entry_selected(e) == on) continue;
    select_entry(e, on);
    // Entries off the page change state and totals without being drawn, which would land outside
    // the list.
    if (row_visible(i)) redraw_entry_row(i);
  }
  draw_selection_totals();
  pointer_show();
  return matched;
}

// Pattern and name are both split at their last dot, so "*.TXT" takes "a.b.txt": "*" against "a.b"
// and "TXT" against "txt".
bool name_matches_pattern(const char* pattern, const char* full_name) {
  char base[panel_text_size], ext[panel_text_size], name[panel_text_size], name_ext[panel_text_size];
  split_pattern(pattern, base, ext, sizeof base);
  split_pattern(full_name, name, name_ext, sizeof name);
  return name_part_matches(base, name) && name_part_matches(ext, name_ext);
}

// ---- Quick search.

namespace {
void search_jump(const char* text) { jump_to_name(text, true); }
}  // namespace

// Runs a one-line edit under the list while the cursor follows the text. Accepted text leaves the
// cursor on the entry found; Esc or an empty line puts back the position saved at the start.
void quick_search(char first_char) {
  const int32_t saved_index = panel.cursor_index, saved_top = panel.top_index;
  const int saved_row = panel.cursor_row;
  put_text(5, 21, search_attr, " Look For A File ");
  put_text(1, 22, search_attr, std::string(45, ' ').c_str());

  char first[2] = {first_char, '\0'};
  char out[edit_line_buffer] = {};
  char last[edit_line_buffer] = {};
  void (*saved_hook)(const char*) = screen_hooks.search_typed;
  // The hook is shared by the whole screen layer, so it is set just for this edit and the previous
  // one put back right after.
  screen_hooks.search_typed = search_jump;
  int result = edit_line(2, 21, 44, out, false, last, first, nullptr, false, false, true, false);
  screen_hooks.search_typed = saved_hook;

  put_text(5, 21, blank_attr, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1");
  put_text(1, 22, blank_attr, std::string(45, ' ').c_str());
  bool escaped = result == -1;
  if (escaped) panel.last_found = -12;  // matches no index, so the next search redraws
  // If neither the index nor the top changed, the page still shows the saved position and needs no
  // redraw.
  bool moved = panel.cursor_index != saved_index || panel.top_index != saved_top;
  if ((escaped || out[0] == '\0') && moved) {
    pointer_hide();
    // Removes the highlight at the place the search reached, before the saved top, index and row
    // are restored.
    draw_cursor_plain();
    panel.top_index = saved_top;
    draw_rows(saved_top);
    panel.cursor_index = saved_index;
    panel.cursor_row = saved_row;
    highlight_cursor();
    pointer_show();
  }
  // The search used row 22, so the info line has to be written again whichever way the edit ended.
  draw_info_line(panel.cursor_index);
}
