// The shell's main loop: polls the keyboard, the ALT and Insert states and the mouse, and
// runs the list, the menus, the dialogs and the archive operations they ask for.
#include "shell/shell_loop.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/extract_files.h"
#include "ops/lock_archive.h"
#include "ops/volumes.h"
#include "platform/clock.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/terminal_presenter.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "screen/popup_menu.h"
#include "shell/dialogs.h"
#include "shell/erase_dialog.h"
#include "shell/help.h"
#include "shell/list_operations.h"
#include "shell/menus.h"
#include "shell/panels.h"
#include "shell/setup_file.h"
#include "shell/shell_screen.h"

shell_loop_record shell_loop_state;

namespace {

// Where the ALT menu stands.
constexpr int alt_menu_x1 = 2, alt_menu_x2 = 33, alt_menu_y = 12;

constexpr unsigned insert_mark_ms = 100;  // pause after each mark while Insert is held
constexpr unsigned mouse_enter_ms = 200;  // pause after an entry opened by a double click
constexpr unsigned idle_pause_ms = 10;    // a pass's pause while the terminal is too small

// Indexes of the " TAQ MENU " entries.
enum menu_entry : int {
  entry_help = 0, entry_add, entry_test, entry_extract, entry_lock, entry_move,
  entry_volume_f7, entry_erase, entry_comment, entry_disk, entry_exceptions, entry_look_for,
  entry_log, entry_method, entry_password, entry_save_setup, entry_volume_alt, entry_exit,
};

bool in_file_view() { return panel.view != archive_view; }

bool list_empty() { return panel.last_index < 0; }

// The file name of the open archive, without drive and directory.
std::string archive_file_name() {
  const char* path = archive_state.current_archive;
  const char* slash = std::strrchr(path, '\\');
  const char* colon = std::strrchr(path, ':');
  return slash ? slash + 1 : colon ? colon + 1 : path;
}

void end_shell() { shell_loop_state.running = false; }

void run_main_menu() {
  const int chosen = main_menu();
  if (chosen >= 0) menu_command(chosen);
}

void run_volume_menu() {
  if (shell_volume_menu() >= 0) setup_copy.volume_index = settings.volume_index;
}

void run_lock() {
  if (panel.view != archive_view) return;
  lock_archive();
  draw_status_archive();
}

void open_alt_menu() {
  shell_screen.alt_menu_open = true;
  clear_hover_label();
  int selected = 0;
  // The ALT menu's entries are the main menu's 8..16.
  const int chosen = popup_menu(alt_menu_x1, alt_menu_x2, alt_menu_y, main_menu_items + alt_menu_first,
                                alt_menu_count, " ALT - Commands ", &selected, true);
  if (chosen >= 0) menu_command(chosen + alt_menu_first);
}

void toggle_and_move_down() {
  if (list_empty()) return;
  toggle_select(panel.cursor_index);
  move_down();
}

// Extended keys: the scan code after the zero byte.
void run_extended_key(int scan) {
  switch (scan) {
    case scan_f1: case scan_f2: case scan_f3: case scan_f4: case scan_f5:
    case scan_f6: case scan_f7: case scan_f8: case scan_f9: case scan_f10:
      run_function_key(scan - scan_f1 + 1);
      break;
    case scan_delete: run_function_key(8); break;
    case scan_home: case scan_left: case scan_ctrl_page_up: go_first(); break;
    case scan_end: case scan_right: case scan_ctrl_page_down: go_last(); break;
    case scan_up: move_up(); break;
    case scan_down: move_down(); break;
    case scan_page_up: page_up(); break;
    case scan_page_down: page_down(); break;
    default: break;  // other keys are ignored
  }
}

void run_key(int key) {
  switch (key) {
    case 0: run_extended_key(key_read()); return;
    case key_enter: enter_entry(false); return;
    case key_escape: case key_ctrl_c: end_shell(); return;
    case key_space: toggle_and_move_down(); return;
    case '*': invert_selection(); return;
    case '+': select_dialog(); return;
    case '-': unselect_dialog(); return;  // it opens only when entries are marked
    default: break;
  }
  // Lower-case letters and digits start the quick search; capitals do nothing.
  if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) quick_search(static_cast<char>(key));
}

// ---- Mouse.

bool in_list_columns(int col, int row) { return col > 24 && col < 66 && row < 24; }
bool over_list_or_bar(int col, int row) { return col > 24 && col < 70 && row < 24; }

// Clicks on the status box and the credit lines; true when one was taken.
bool status_box_click(int col, int row) {
  if (col >= 2 && col <= 24) {
    if (row == 8) {
      password_dialog();
      return true;
    }
    if (in_file_view()) {
      switch (row) {
        case 9: method_menu(); return true;
        case 10: toggle_log(true); return true;
        case 11: comment_dialog(); return true;
        case 12: exception_dialog(); return true;
        case 13: run_volume_menu(); return true;
        case 14: save_setup(); return true;
        default: break;
      }
    }
  }
  if (!in_file_view()) return false;
  const bool credits = col > 2 && col < 24 && row > 0 && row < 7;
  const bool logo = col > 70 && col < 80 && row > 4 && row < 24;
  if (credits || logo) {
    show_about();
    return true;
  }
  return false;
}

// Moves the cursor to the list row under the pointer.
void cursor_to_row(int row) {
  if (list_empty()) return;
  int target_row = row;
  if (target_row > panel.last_index + 3) target_row = static_cast<int>(panel.last_index) + 3;
  if (target_row > list_last_row) target_row = list_last_row;
  int32_t index = panel.top_index + target_row - list_first_row;
  if (index > panel.last_index) index = panel.last_index;
  if (index == panel.cursor_index) return;
  pointer_hide();
  draw_row(panel.cursor_row, false, panel.cursor_index, with_scroll_bar, 1);
  panel.cursor_index = index;
  panel.cursor_row = static_cast<int>(index - panel.top_index) + list_first_row;
  draw_row(panel.cursor_row, true, index, with_scroll_bar, 1);
  pointer_show();
}

void list_click(int row, int buttons) {
  if (buttons == 2) {
    const int32_t last = shell_loop_state.last_right_index;
    if (last != -1 && last != panel.cursor_index && !list_empty()) toggle_select(panel.cursor_index);
    shell_loop_state.last_right_index = panel.cursor_index;
  }
  if (row < list_first_row)
    move_up();
  else if (row > list_last_row)
    move_down();
  else
    cursor_to_row(row);
}

// The scroll bar's track: a press above or below the thumb latches a direction that
// holds until every button is released.
void scroll_bar_click(int col, int row) {
  if (col < scroll_bar_column || col > scroll_bar_column + 2) return;
  if (row <= list_first_row || row >= list_last_row) return;
  const int f = row - list_first_row;
  int& latch = shell_loop_state.scroll_repeat;
  if (f > thumb_offset) {
    if (latch == 0) latch = 5;
    if (latch == 5) move_down();
  } else if (f < thumb_offset) {
    if (latch == 0) latch = 6;
    if (latch == 6) move_up();
  }
}

// The terminal is below 80 x 25: nothing is read until it grows again (showing the screen
// notices the new size). Keys typed meanwhile wait in the queue; the pause keeps the
// loop from spinning while they do, since the idle wait ends at once when keys wait.
bool waiting_for_size() {
  if (!terminal_presenter_too_small()) return false;
  input_idle();
  if (queued_events() > 0) dos_delay(idle_pause_ms);
  return true;
}

}  // namespace

void shell_loop_reset() { shell_loop_state = shell_loop_record{}; }

void run_function_key(int number) {
  switch (number) {
    case 1: show_help(); break;
    case 2: shell_add(false); break;
    case 3: shell_test_or_extract(true); break;
    case 4: shell_test_or_extract(false); break;
    case 5: run_lock(); break;
    case 6: shell_add(true); break;
    case 7: run_volume_menu(); break;
    case 8: erase_dialog(); break;
    case 9: run_main_menu(); break;
    case 10: end_shell(); break;
    default: break;
  }
}

void menu_command(int index) {
  const bool file_view_only = index == entry_comment || index == entry_disk ||
                              index == entry_exceptions || index == entry_log ||
                              index == entry_method;
  if (file_view_only && !in_file_view()) return;
  switch (index) {
    case entry_help: run_function_key(1); break;
    case entry_add: run_function_key(2); break;
    case entry_test: run_function_key(3); break;
    case entry_extract: run_function_key(4); break;
    case entry_lock: run_function_key(5); break;
    case entry_move: run_function_key(6); break;
    case entry_volume_f7: case entry_volume_alt: run_volume_menu(); break;
    case entry_erase: run_function_key(8); break;
    case entry_comment: comment_dialog(); break;
    case entry_disk: disks_menu(); break;
    case entry_exceptions: exception_dialog(); break;
    case entry_look_for: look_for_file_dialog(); break;
    case entry_log: toggle_log(true); break;
    case entry_method: method_menu(); break;
    case entry_password: password_dialog(); break;
    case entry_save_setup: save_setup(); break;
    case entry_exit: end_shell(); break;
    default: break;
  }
}

void mouse_step() {
  if (shell_screen.alt_menu_open) return;
  pointer_read();
  const int col = mouse_layer.pointer_col, row = mouse_layer.pointer_row;
  const int lit = hover_labels(col, row);
  const int buttons = over_list_or_bar(col, row) ? pointer_buttons() : track_click();
  if (buttons == 0) {
    shell_loop_state.scroll_repeat = 0;
    return;
  }
  if (status_box_click(col, row)) return;
  const bool right_alone = buttons == 2;
  if (!right_alone && lit != 0) {
    run_hover_label();
    return;
  }
  if (in_list_columns(col, row)) {
    list_click(row, buttons);
    return;
  }
  if (right_alone) return;
  if (run_click_cell(col, row)) return;
  scroll_bar_click(col, row);
}

bool enter_entry(bool from_mouse) {
  if (from_mouse && mouse_layer.pointer_row != panel.cursor_row) return false;
  const panel_entry* cursor = panel_at(panel.cursor_index);
  if (!cursor) return false;
  char name[entry_file_name_size];
  entry_file_name(name, *cursor, false);
  if (!entry_is_directory(*cursor)) {
    if (panel.view == archive_view) {
      shell_test_or_extract(false);
      return false;
    }
    if (open_archive(panel.cursor_index) != 1) {
      close_archive();  // not an archive: nothing else happens
      return false;
    }
    panel.archive_path[0] = '\0';
    walk_state.next_offset = 0;
    show_panel(1, true);
    draw_status_archive();
  } else if (panel.view == archive_view) {
    if (std::strcmp(cursor->name, "<RETURN>") == 0) {
      const std::string archive = archive_file_name();
      close_archive();
      archive_state.enciphered = 0;
      archive_state.commented = 0;
      show_panel(0, true);
      jump_to_name(archive.c_str(), false);
    } else if (std::strcmp(cursor->name, "..") == 0) {
      // "DIR\SUB\" loses "SUB\", which becomes the name to come back to.
      std::string path = panel.archive_path;
      if (!path.empty()) path.pop_back();
      const size_t cut = path.rfind('\\');
      const std::string left = cut == std::string::npos ? path : path.substr(cut + 1);
      path = cut == std::string::npos ? "" : path.substr(0, cut + 1);
      std::snprintf(panel.left_name, sizeof panel.left_name, "%s", left.c_str());
      std::snprintf(panel.archive_path, sizeof panel.archive_path, "%s", path.c_str());
      show_panel(1, false);
      jump_to_name(panel.left_name, false);
    } else {
      const size_t used = std::strlen(panel.archive_path);
      std::snprintf(panel.archive_path + used, sizeof panel.archive_path - used, "%s\\", name);
      show_panel(1, false);
    }
    draw_path(panel.archive_path);
  } else {
    const bool up = std::strcmp(cursor->name, "..") == 0;
    if (up) {
      const char* slash = std::strrchr(panel.current_dir, '\\');
      std::snprintf(panel.left_name, sizeof panel.left_name, "%s", slash ? slash + 1 : "");
    }
    dos_chdir(name);
    show_panel(0, false);
    if (up) jump_to_name(panel.left_name, false);
  }
  if (from_mouse) dos_delay(mouse_enter_ms);
  return true;
}

bool shell_loop() {
  highlight_cursor();
  while (shell_loop_state.running) {
    pointer_show();
    if (waiting_for_size()) continue;
    // One look at the input per pass: the double click, the key test and the mouse step
    // all see the same mouse state.
    input_pump();
    if (insert_held()) {
      if (!list_empty()) toggle_select(panel.cursor_index);
      dos_delay(insert_mark_ms);
      move_down();
      continue;
    }
    if (double_click()) {
      pointer_read();
      const int col = mouse_layer.pointer_col, row = mouse_layer.pointer_row;
      if (in_list_columns(col, row) && row > 2 && enter_entry(true)) return true;
    }
    if (alt_held()) {
      if (!shell_screen.alt_menu_open) open_alt_menu();
    } else {
      shell_screen.alt_menu_open = false;
      clear_pressed_button();
    }
    if (!key_waiting_no_pump()) {
      // A script or a test whose input has run out ends the shell as Esc would.
      if (input_exhausted()) {
        end_shell();
        break;
      }
      mouse_step();
      input_idle();
      continue;
    }
    run_key(key_read());
  }
  return false;
}

void prepare_shell_state() {
  double_click_start();
  std::string dir = dos_current_dir_slash();
  if (dir.size() > 3) dir.pop_back();
  std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dir.c_str());
  panel.select_pattern[0] = '\0';
  shell_screen.first_draw = true;
  settings.assume_yes = 0;
  cursor_off();
  panel.cursor_index = 0;
  shell_loop_reset();
}
