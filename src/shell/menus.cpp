// The shell's pop-up menus: " TAQ MENU " with its remembered entry, the method menu
// and the drive menu over the drive bar's letters.
#include "shell/menus.h"

#include <algorithm>

#include "archive/panel_list.h"
#include "frame/settings.h"
#include "screen/popup_menu.h"
#include "shell/setup_file.h"
#include "shell/shell_screen.h"

const char* const main_menu_items[main_menu_count] = {
    "Help                    F1", "Add                     F2", "Test                    F3",
    "Extract                 F4", "Lock archive            F5", "Move files              F6",
    "Set volume              F7", "Erase file              F8", "Set comment file     ALT-C",
    "Select disk          ALT-D", "Exception list       ALT-E", "Look for a file      ALT-F",
    "Set log file         ALT-L", "Select method        ALT-M", "Set password         ALT-P",
    "Save setup           ALT-S", "Set volume           ALT-V", "Exit TAQ               F10",
};

namespace {

int main_menu_entry = 0;   // where " TAQ MENU " opens next
int disks_menu_entry = 0;  // where " Disks " opens next

constexpr int max_disks_shown = 21;

}  // namespace

void menu_closed() {
  clear_hover_label();
  main_menu_entry = 0;
}

void menus_reset() {
  main_menu_entry = 0;
  disks_menu_entry = 0;
}

int main_menu() {
  int chosen = popup_menu(24, 55, 2, main_menu_items, main_menu_count, " TAQ MENU ",
                          &main_menu_entry, false);
  if (chosen < 0) main_menu_entry = 0;  // even without the closing hook installed
  return chosen;
}

int method_menu() {
  int level = std::min<int>(settings.level, level_count - 1);
  if (popup_menu(25, 38, 7, level_names, level_count, " Method ", &level, false) < 0) return -1;
  settings.level = static_cast<uint8_t>(level);
  setup_copy.level = settings.level;
  if (panel.view == file_view) draw_status_row(9);  // the file view's status box
  return 1;
}

int disks_menu() {
  const drive_list& drives = shell_screen.drives;
  const int n = std::min(drives.count, max_disks_shown);
  if (n <= 0) return -1;
  if (disks_menu_entry >= n) disks_menu_entry = 0;
  if (popup_menu(25, 35, 11 - n / 2, drives.item_texts, n, " Disks ", &disks_menu_entry, false) < 0)
    return -1;
  select_drive(drives.drives[disks_menu_entry]);
  return 1;
}
