// Runs the operations the shell's keys start and brings the list and status box up to date afterwards.
#include "shell/list_operations.h"

#include <string>

#include "archive/panel_list.h"
#include "frame/settings.h"
#include "archive/catalogue.h"
#include "ops/add_files.h"
#include "ops/extract_files.h"
#include "ops/volumes.h"
#include "screen/mouse.h"
#include "shell/dialogs.h"
#include "shell/panels.h"
#include "shell/shell_screen.h"

namespace {

// Wraps the add, move, test, extract and volume size operations with the screen work that has to
// follow them. Each function runs the operation's dialog first and then decides from its result
// and panel.view what to redraw.
constexpr int volume_status_row = 13;  // the file view's status box: the volumes row

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

int shell_add(bool move) {
  char accepted[add_path_size] = {};
  const int result = move ? move_dialog(accepted) : add_dialog(accepted);
  // An empty name means none was accepted, so the list and cursor are left alone.
  if (!accepted[0]) return result;
  if (result != 0) show_panel(0, false);
  const dos_path_parts parts = split_dos_path(upper(accepted));
  jump_to_name((parts.name + parts.ext).c_str(), true);
  return result;
}

void shell_test_or_extract(bool testing) {
  const bool asks_password = testing && panel.view == archive_view && archive_panel_offers_work() &&
                             archive_state.enciphered && !settings.password_set;
  if (asks_password) password_dialog();
  if (testing)
    test_dialog();
  else
    extract_dialog();
  // The operation may end with the panel in another view, where this redraw doesn't apply.
  if (panel.view != archive_view) return;
  pointer_hide();
  draw_page(panel.top_index);
  highlight_cursor();
  pointer_show();
}

int shell_volume_menu() {
  const int choice = volume_menu();
  // Choice 0 is a valid entry; a negative value means none was made.
  if (choice >= 0 && panel.view != archive_view) draw_status_row(volume_status_row);
  return choice;
}
