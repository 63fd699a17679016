// The shell's dialogs: the log switch, the comment file, the exception list, the
// password, the pattern dialogs of group selection, and looking for a file on the disk.
#include "shell/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/catalogue.h"  // shorten_path
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "screen/boxes.h"
#include "screen/edit_line.h"
#include "screen/keys.h"
#include "shell/panels.h"
#include "shell/setup_file.h"
#include "shell/shell_screen.h"

char look_for_name[80] = {};

void dialogs_reset() { look_for_name[0] = '\0'; }

namespace {

// Where one input dialog puts its box, its buttons and its line.
struct line_dialog_layout {
  int x1, y1, x2, y2;      // the box
  uint8_t attr, title_attr;
  bool close_mark;
  int ok_x, cancel_x;      // "Ok" and "Cancel" on row 12
  int line_x, line_row;    // the input line: its first column and its screen row
  int width;               // characters the line takes
};
constexpr int dialog_slot = 0;
constexpr int button_row = 12;

// Comment file and exception list.
constexpr line_dialog_layout wide_dialog = {5, 8, 73, 14, 0x7F, 0x7E, true, 15, 52, 7, 10, 65};
// The password: a red box, the entry echoed as "*".
constexpr line_dialog_layout password_layout = {7, 8, 70, 14, 0x4F, 0x4E, false, 15, 52, 9, 10, 60};
// Select, unselect and look for a file.
constexpr line_dialog_layout pattern_layout = {20, 8, 60, 14, 0x7F, 0x7E, true, 22, 46, 27, 10, 24};

void open_dialog_box(const line_dialog_layout& d, const char* title) {
  open_box(d.x1, d.y1, d.x2, d.y2, d.attr, d.title_attr, title, dialog_slot, d.close_mark);
}
void close_dialog_box(const line_dialog_layout& d) {
  close_box(d.x1, d.y1, d.x2, d.y2, dialog_slot);
}

// Runs the input line of an open dialog box: no check box, "Ok" focused, Tab to the
// buttons. `start` (may be empty) is the text the line begins with. Returns 1 with the
// text in `out` (edit_line_buffer bytes), or -1.
int run_dialog_line(const line_dialog_layout& d, const char* start, char* out, bool password) {
  dialog_layout.check_state = no_check_box;
  dialog_layout.focus = 0;
  dialog_layout.ok_x = d.ok_x;
  dialog_layout.cancel_x = d.cancel_x;
  dialog_layout.button_y = button_row;
  draw_button(d.ok_x, button_row, true, 12, "Ok", dialog_layout.shadow_attr, false);
  draw_button(d.cancel_x, button_row, false, 12, "Cancel", dialog_layout.shadow_attr, false);
  char last[edit_line_buffer] = {};
  if (start) std::snprintf(last, sizeof last, "%s", start);
  // edit_line writes on the row after the one it is given.
  return edit_line(d.line_x, d.line_row - 1, d.width, out, !password, password ? nullptr : last,
                   nullptr, check_and_buttons, true, password, false, false);
}

// The beginning and end every dialog shares: the ALT menu state closed first (so a
// held ALT opens it again afterwards), the button layout of other dialogs kept, and
// the pressed-button record cleared at the end.
struct dialog_scope {
  dialog_layout_record kept = dialog_layout;
  dialog_scope() { shell_screen.alt_menu_open = false; }
  ~dialog_scope() {
    dialog_layout = kept;
    clear_pressed_button();
  }
};

// Overwrites text that held a password, in a way the compiler may not drop.
void wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// The settings rows belong to the file view's status box; the archive view shows the
// archive's figures in those rows instead.
void redraw_status_row(int row) {
  if (panel.view == file_view) draw_status_row(row);
}

// The comment file as typed (relative, or a Linux path) made a full DOS path, so that
// it is still found after the shell has changed directory. False when it cannot be.
bool full_comment_path(const char* typed, std::string& full) {
  std::string dos, error;
  if (!translate_argument(typed, dos, error)) return false;
  full = dos_full_path(dos.c_str());
  return !full.empty() && full.size() < settings_text_size;
}

}  // namespace

// ---- The log switch.

void toggle_log(bool show) {
  if (settings.log_enabled)
    log_close();
  else if (log_open() != 0)
    error_box(" TAQ Error Report ", "Cannot Be CREATED");
  if (!show) return;
  setup_copy.log_enabled = settings.log_enabled;
  redraw_status_row(10);
}

// ---- Comment file and exception list.

namespace {

// A switch that is on is only switched off by its dialog's entry.
int switch_off(uint8_t& setting, uint8_t& copy, int status_row) {
  setting = 0;
  copy = 0;
  redraw_status_row(status_row);
  return 1;
}

}  // namespace

int comment_dialog() {
  dialog_scope scope;
  if (settings.comment_set) return switch_off(settings.comment_set, setup_copy.comment_set, 11);
  char text[edit_line_buffer] = {};
  open_dialog_box(wide_dialog, " Enter Commentary File ");
  int answer = run_dialog_line(wide_dialog, settings.comment_path, text, false);
  close_dialog_box(wide_dialog);
  if (answer != 1 || !text[0]) return -1;
  std::string full;
  if (!full_comment_path(text, full)) {
    error_box("Cannot use this file name", "");
    return -1;
  }
  copy_text(settings.comment_path, sizeof settings.comment_path, full.c_str());
  settings.comment_set = 1;
  setup_copy.comment_set = 1;
  redraw_status_row(11);
  return 1;
}

int exception_dialog() {
  dialog_scope scope;
  if (settings.exceptions_enabled)
    return switch_off(settings.exceptions_enabled, setup_copy.exceptions_enabled, 12);
  if (!settings.exception_list[0])
    copy_text(settings.exception_list, sizeof settings.exception_list, default_exception_list);
  char text[edit_line_buffer] = {};
  line_dialog_layout d = wide_dialog;
  d.close_mark = false;
  open_dialog_box(d, " Enter Extension File To Skip ");
  int answer = run_dialog_line(d, settings.exception_list, text, false);
  close_dialog_box(d);
  if (answer != 1) return -1;
  copy_text(settings.exception_list, sizeof settings.exception_list, text);
  settings.exceptions_enabled = 1;
  setup_copy.exceptions_enabled = 1;
  redraw_status_row(12);
  return 1;
}

// ---- Password.

namespace {

void show_password_row() {
  if (panel.view == archive_view) shell_screen.archive_password_shown = true;
  draw_status_password();
}

// Both entries of the password box; 1 when both were accepted.
int ask_password_twice(char* first, char* second) {
  const line_dialog_layout& d = password_layout;
  open_dialog_box(d, " Enter The Password ");
  int answer = run_dialog_line(d, nullptr, first, true);
  if (answer == 1) {
    put_centered(d.x1, d.x2, d.y1, d.title_attr, " Please Reenter The Password ");
    answer = run_dialog_line(d, nullptr, second, true);
  }
  close_dialog_box(d);
  return answer;
}

}  // namespace

int password_dialog() {
  dialog_scope scope;
  if (settings.password_set) {
    wipe(settings.password, sizeof settings.password);
    settings.password_set = 0;
    show_password_row();
    return 1;
  }
  dialog_layout.shadow_attr = 0x47;
  char first[edit_line_buffer] = {}, second[edit_line_buffer] = {};
  int answer = ask_password_twice(first, second);
  dialog_layout.shadow_attr = 0x78;
  const bool same = std::strcmp(first, second) == 0;
  if (answer == 1 && !same) {
    error_box(" Password do not match ", "");
    answer = -1;
  }
  if (answer == 1) {
    // The shell keeps the password reversed, last character first; the cipher takes
    // the kept text as it is, so the command line names this password reversed.
    const size_t n = std::min(std::strlen(first), sizeof settings.password - 1);
    wipe(settings.password, sizeof settings.password);
    for (size_t i = 0; i < n; ++i) settings.password[i] = first[n - 1 - i];
    settings.password_set = 1;
    show_password_row();
  }
  wipe(first, sizeof first);
  wipe(second, sizeof second);
  return answer;
}

// ---- Pattern dialogs.

int pattern_dialog(const char* title, char* buffer, const char* default_text, int* result) {
  dialog_scope scope;
  char text[edit_line_buffer] = {};
  open_dialog_box(pattern_layout, title);
  int answer = run_dialog_line(pattern_layout, buffer[0] ? buffer : default_text, text, false);
  close_dialog_box(pattern_layout);
  if (answer == 1) copy_text(buffer, panel_text_size, text);
  if (result) *result = answer;
  return answer;
}

namespace {

int select_by_pattern(const char* title, bool on) {
  int result = -1;
  pattern_dialog(title, panel.select_pattern, "*.*", &result);
  if (result != 1) return -1;
  if (!select_matching(panel.select_pattern, on))
    error_box("There is no file matching", panel.select_pattern);
  return 1;
}

}  // namespace

int select_dialog() { return select_by_pattern(" Select Items ", true); }

int unselect_dialog() {
  if (panel.selected_count == 0) return -1;  // nothing to deselect: no dialog
  return select_by_pattern(" UnSelect Items ", false);
}

// ---- Looking for a file below the current directory.

namespace {

constexpr int wait_slot = 4;
constexpr int wait_x1 = 26, wait_y1 = 8, wait_x2 = 56, wait_y2 = 12;
constexpr int key_poll_interval = 64;  // entries between two looks at the keyboard

struct file_search {
  const char* pattern;   // as typed, wildcards as the select dialog takes them
  bool stopped = false;  // a key was pressed
  int polls = 0;
  std::string found_dir;   // "X:\DIR\" of the first match
  std::string found_name;  // its DOS name
};

// A key stops the search; keys scripted on standard input are answers, not this.
bool search_stopped(file_search& s) {
  if (s.stopped) return true;
  if (s.polls++ % key_poll_interval != 0) return false;  // the first call looks
  if (!input_is_script() && key_waiting()) {
    flush_keys();
    s.stopped = true;
  }
  return s.stopped;
}

// Looks in `dir` ("X:\...\"), its files first, then depth first into its directories.
bool search_directory(file_search& s, const std::string& dir) {
  std::vector<std::string> subdirs;
  dos_find_data found{};
  const std::string every_name = dir + "*.*";
  for (int r = dos_find_first(every_name.c_str(), 0x37, &found); r == 0; r = dos_find_next(&found)) {
    if (search_stopped(s)) break;
    if (found.attrib & attr_directory) {
      if (std::strcmp(found.name, ".") != 0 && std::strcmp(found.name, "..") != 0)
        subdirs.push_back(found.name);
    } else if (name_matches_pattern(s.pattern, found.name)) {
      s.found_dir = dir;
      s.found_name = found.name;
      dos_find_close(&found);
      return true;
    }
  }
  dos_find_close(&found);
  for (const std::string& name : subdirs) {
    if (s.stopped) return false;
    const std::string below = dir + name + "\\";
    if (below.size() + 3 > size_t(dos_path_max)) continue;  // DOS paths end at 79 characters
    if (dos_is_link((dir + name).c_str())) continue;  // no loops, no trees elsewhere
    if (search_directory(s, below)) return true;
  }
  return false;
}

// The result in a small box with one "Ok".
void tell(const char* message) {
  question_box(14, 66, 9, 15, " Look For A File ", "", message, "Ok", 35, "", 0, "", 0, "", 0);
  set_whole_window();
}

}  // namespace

int look_for_file_dialog() {
  int result = -1;
  pattern_dialog(" Look For A File ", look_for_name, "1.exe", &result);
  if (result != 1 || !look_for_name[0]) return -1;

  file_search s;
  s.pattern = look_for_name;
  open_box(wait_x1, wait_y1, wait_x2, wait_y2, 0x7F, 0x7E, " Please wait ", wait_slot, false);
  put_centered(wait_x1, wait_x2, 10, 0x7F, " Searching ... ");
  const bool found = search_directory(s, dos_current_dir_slash());
  close_box(wait_x1, wait_y1, wait_x2, wait_y2, wait_slot);
  clear_pressed_button();
  if (s.stopped) return -1;
  if (!found) {
    tell(" Not Found ");
    return -1;
  }

  std::string dir = s.found_dir;
  if (dir.size() > 3) dir.pop_back();  // "C:\" keeps its backslash
  char shown[40];
  copy_text(shown, sizeof shown, dir.c_str());
  shorten_path(shown, 36, 0);
  char message[64];
  std::snprintf(message, sizeof message, " Found in %s ", shown);
  tell(message);
  // The archive view stays on its archive; the file view moves to the file.
  if (panel.view == archive_view) return 1;
  if (dos_chdir(dir.c_str()) != 0) return -1;
  show_panel(0, false);
  jump_to_name(s.found_name.c_str(), false);
  return 1;
}
