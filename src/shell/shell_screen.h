// The shell's screen around the list: frame, headings, logo, status box in both views,
// path line, key bar, drive bar, the mouse's hot labels and click cells, and the one
// full redraw of list and screen together.
#pragma once
#include <cstdint>

#include "archive/panel_list.h"

constexpr int hot_label_max = 50;
constexpr int click_cell_max = 50;
constexpr int hot_label_text_size = 10;  // up to 9 characters

// A piece of text that lights under the pointer and runs an action when clicked.
struct hot_label {
  char text[hot_label_text_size] = {};
  int first_column = 0;          // first column of the text
  int end_column = 0;            // the column after its last character
  int row = 0;
  uint8_t attr = 0;              // its own attribute (it is lit in 0x3E)
  void (*action)(int) = nullptr;  // called with `argument`
  int argument = 0;               // drive number or function key number
};

// A cell that runs an action when clicked (the scroll bar's arrows).
struct click_cell {
  int column = 0;
  int row = 0;
  void (*action)() = nullptr;
};

// The disk letters of the drive bar, as the " Disks " menu lists them.
struct drive_list {
  int count = 0;
  int drives[26] = {};         // drive numbers, 0 = A:
  char items[26][4] = {};      // " A ", " C ", ...
  const char* item_texts[26] = {};  // pointers to items, for the pop-up menu
};

struct shell_screen_state {
  bool first_draw = true;        // the next draw_screen draws everything; draw_key_bar clears it
  hot_label labels[hot_label_max];
  int label_count = 0;           // labels are numbered 1..label_count
  int hover_label = 0;           // the lit label, 0 for none
  click_cell cells[click_cell_max];
  int cell_count = 0;
  drive_list drives;
  // Owned by the main loop: true while the ALT menu is open (hot labels stay dark).
  bool alt_menu_open = false;
  // The password dialog was used in the archive view: its status row is shown there.
  bool archive_password_shown = false;
};
extern shell_screen_state shell_screen;
void shell_screen_reset();  // back to the start-up state (tests)


// The maker's credit lines of the status box (and of the About box).
extern const char* const credit_lines[2];
constexpr const char* long_title = "TAQ - Thrifty Quire Packer";
constexpr const char* version_text = "Ver 1.02";

void draw_screen(bool full);
// The one full redraw of the shell: reloads the list of the view `archive` chooses and
// draws it with the screen around it (the frame and status box too when `full`, or
// when the view changes or nothing was drawn yet).
void show_panel(int archive, bool full);
void draw_key_bar();
void draw_logo();
void draw_status_files();
void draw_status_archive();
// One value row of the file-view status box (8 password .. 13 volumes), as the dialogs
// redraw it after a change.
void draw_status_row(int row);
// " Password " with "Yes"/"No ": row 8 in the file view, row 19 in the archive view.
void draw_status_password();
// Archive-view figures: the global ratio in tenths of a percent.
uint32_t global_ratio_tenths(uint32_t packed, uint32_t total);

void draw_path(const char* path);

void draw_drive_bar();
void select_drive(int drive);

int add_hot_label(const char* text, int column, int row, uint8_t attr, void (*action)(int),
                  int argument);
int hover_labels(int column, int row);
void clear_hover_label();  // the lit label back to its own attribute
bool run_hover_label();    // runs the lit label's action; whether there was one
int add_click_cell(int column, int row, void (*action)());
bool run_click_cell(int column, int row);
