// The shell's list on screen: loading, sorting, row formats, cursor, scrolling, selection,
// and the info line under it.
#pragma once
#include <cstdint>

#include "archive/panel_list.h"

// Screen geometry of the list.
constexpr int list_first_row = 3;    // screen row of top_index
constexpr int list_last_row = 20;    // last list row
constexpr int list_rows = 18;        // rows 3..20
constexpr int list_first_column = 25;  // rows are written from here
constexpr int row_text_width = 41;     // columns 25..65
constexpr int scroll_bar_column = 66;  // columns 66..68

// Row colours.
enum : uint8_t {
  row_attr_selected = 0x8E,    // yellow on dark grey
  row_attr_directory = 0x8B,   // light cyan
  row_attr_split = 0x8A,       // light green: archive entries split across volumes
  row_attr_file = 0x8F,        // white
  cursor_attr_selected = 0x93,
  cursor_attr_split = 0x9A,
  cursor_attr_other = 0x9E,
};

// What draw_row redraws besides the row itself.
enum : int { row_only = 0, with_scroll_bar = 3 };

// Fills the entry array for the current view from `dir` (file view) or from the open
// archive at panel.archive_path (archive view), then sorts it. An empty directory gives
// an empty list (last_index -1).
void load_list(const char* dir);
// Sorts entries [first, end): directories before files, then base name, then extension,
// both compared as unsigned bytes.
void sort_entries(int32_t first);

// The 41 characters of one row (columns 25..65), NUL-terminated, in code page 437.
void format_row(const panel_entry& e, int view, bool encrypted, char out[row_text_width + 1]);
uint8_t row_attr(const panel_entry& e, bool highlighted);
// Packed size shown for an archive entry, within 32 bits and never above its size.
uint32_t packed_size_of(const panel_entry& e);

void draw_row(int row, bool highlighted, int32_t index, int scroll, int info);
void draw_page(int32_t top);
void draw_scroll_bar();
// Row offset (1..16) of the scroll bar's thumb as last drawn; the mouse handling reads it.
extern int thumb_offset;

// Draws the cursor row highlighted with the scroll bar and the info line.
void highlight_cursor();

void move_up();
void move_down();
void page_up();
void page_down();
void go_first();
void go_last();
// Puts the cursor on the first entry whose full name starts with `text` (no regard to
// case). Returns whether one was found.
bool jump_to_name(const char* text, bool quiet);

void toggle_select(int32_t index);
void invert_selection();
// A pattern part against a name part: without "*" the lengths must agree; the first
// min(lengths) characters agree without regard to case, "*", "?" and "!" agreeing with any.
bool name_part_matches(const char* pattern, const char* name);
// Selects (on) or deselects every entry matching "NAME.EXT" by name_part_matches.
// Returns whether any entry matched.
bool select_matching(const char* pattern, bool on);
// A full name "NAME.EXT" against a pattern "NAME.EXT", part by part as select_matching
// compares them.
bool name_matches_pattern(const char* pattern, const char* full_name);
// Writes "%3ld item(s), total %9ld bytes" at (1, 22).
void draw_selection_totals();
// The info line under the list: the totals of a selection, else the entry's name.
void draw_info_line(int32_t index);
// Row 15 of the archive status box: " Stored" or "Pressed" for this entry.
void draw_method_line(const panel_entry& e);

void quick_search(char first_char);
