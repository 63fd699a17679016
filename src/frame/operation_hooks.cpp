// The default entries of the frame's operation table and the place where the
// subsystems' own functions are put into it.
#include "frame/operation_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "engine/format.h"
#include "frame/settings.h"
#include "frame/progress.h"
#include "platform/dos_files.h"
#include "platform/terminal_presenter.h"
#include "screen/boxes.h"
#include "screen/critical_handler.h"
#include "screen/mouse.h"
#include "shell/panels.h"
#include "archive/delete_entries.h"
#include "ops/lock_archive.h"
#include "ops/extract_files.h"
#include "ops/add_files.h"
#include "screen/keys.h"
#include "screen/mouse.h"
#include "shell/erase_dialog.h"
#include "shell/help.h"
#include "shell/menus.h"
#include "shell/setup_file.h"
#include "shell/shell_loop.h"
#include "screen/popup_menu.h"

namespace {

void nothing() {}
void nothing_with(const char*) {}
void nothing_with_view(int) {}
bool no_jump(const char*, bool) { return false; }

void not_built(const char* command) {
  std::string reason = std::string("the ") + command + " command is not built yet";
  note_failure(reason.c_str());
}

// Stands in for the catalogue's open_archive: the file must open and start with the
// signature.
int open_and_check_signature(const char* path, bool read_only) {
  int handle = dos_open(path, read_only ? open_read : open_read_write);
  if (handle < 0) return 0;
  char head[4] = {};
  bool is_archive = dos_read(handle, head, 4) == 4 && std::memcmp(head, archive_signature, 4) == 0;
  dos_close(handle);
  return is_archive ? 1 : 0;
}

int shell_not_built() {
  note_command_error("the full-screen shell is not built yet; give a command (taq ? lists them)");
  return 0;
}

const operation_hooks defaults = {
    .install_presenter = nothing,
    .mouse_reset = nothing,
    .mouse_show = nothing,
    .mouse_hide = nothing,
    .load_setup = nothing,
    .install_critical_handler = nothing,
    .prepare_shell_state = nothing,
    .close_log = nothing,
    .release_panel = nothing,
    .show_file_panel = nothing,
    .select_matching = nothing_with,
    .set_view = nothing_with_view,
    .reset_last_index = nothing,
    .jump_to_name = no_jump,
    .enter_entry = nothing,
    .open_archive = open_and_check_signature,
    .set_current_archive = nothing_with,
    .add_dialog = [] { not_built("add"); },
    .move_dialog = [] { not_built("move"); },
    .test_dialog = [] { not_built("test"); },
    .extract_dialog = [] { not_built("extract"); },
    .erase_dialog = [] { not_built("delete"); },
    .list_archive = [](char) {
      not_built("list");
      return 0;
    },
    .lock_archive = [] { not_built("lock"); },
    .show_about = nothing,
    .shell_loop = shell_not_built,
};

}  // namespace

operation_hooks hooks = defaults;

void reset_operation_hooks() { hooks = defaults; }

void install_subsystem_hooks() {
  reset_operation_hooks();
  // Each subsystem adds its entries here as it lands, one line each, e.g.
  //   hooks.add_dialog = add_dialog;

  // The screen: the real terminal when there is one, the mouse, the critical-error box.
  hooks.install_presenter = [] { terminal_presenter_install_if_tty(); };
  hooks.mouse_reset = [] { pointer_init(46, 1); };
  hooks.mouse_show = pointer_show;
  hooks.mouse_hide = pointer_hide;
  hooks.install_critical_handler = install_error_handler;
  screen_hooks.command_line_active = [] { return settings.command_line_mode != 0; };

  // The catalogue sits below the screen kit: it reaches the boxes through its hooks.
  catalogue_calls.abort_query = [](const char* message, int remove_output) {
    return abort_query(message, remove_output != 0) == 1 ? 1 : 0;
  };
  catalogue_calls.error_box = error_box;
  catalogue_calls.open_box = [](int x1, int y1, int x2, int y2, uint8_t attr, uint8_t title_attr,
                                const char* title, int slot, int close_mark) {
    open_box(x1, y1, x2, y2, attr, title_attr, title, slot, close_mark != 0);
  };
  catalogue_calls.close_box = close_box;
  catalogue_calls.put_centered = put_centered;

  // The shell's list, which the command line loads and selects like the shell does.
  hooks.show_file_panel = [] { show_panel(0, true); };
  hooks.select_matching = [](const char* pattern) { select_matching(pattern, true); };
  hooks.set_view = [](int view) { panel.view = view; };
  hooks.jump_to_name = jump_to_name;
  hooks.release_panel = [] {
    panel_clear();
    panel.entries.shrink_to_fit();
  };
  hooks.open_archive = [](const char* path, bool read_only) {
    return open_archive(path, read_only ? open_read : open_read_write);
  };
  hooks.list_archive = [](char command) { return static_cast<int>(list_archive(command)); };
  hooks.set_current_archive = [](const char* path) {
    std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s", path);
  };

  // Deleting entries and locking; the setup file at start-up.
  hooks.erase_dialog = erase_dialog;
  hooks.test_dialog = test_dialog;
  hooks.close_log = log_close;
  hooks.extract_dialog = extract_dialog;
  hooks.lock_archive = [] { lock_archive(); };
  hooks.load_setup = load_setup;
  // Every pop-up menu, closing, darkens the lit hot label and rewinds the main menu.
  popup_menu_closed_hook = menu_closed;
  delete_calls.flush_keys = flush_keys;
  delete_calls.pointer_hide = pointer_hide;
  delete_calls.pointer_show = pointer_show;

  // Adding and moving; around the shell's add dialog the list is read again.
  hooks.add_dialog = [] { add_dialog(); };
  hooks.move_dialog = [] { move_dialog(); };
  add_shell_calls.reload_panel = [] { show_panel(0, false); };
  add_shell_calls.jump_to_name = jump_to_name;

  // The shell face: its start state, the About box, the main loop and Enter.
  hooks.prepare_shell_state = prepare_shell_state;
  hooks.show_about = show_about;
  hooks.shell_loop = [] { return shell_loop() ? 1 : 0; };
  hooks.enter_entry = [] { enter_entry(false); };
  install_shell_hooks();
}
