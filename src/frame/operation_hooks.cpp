// The default entries of the frame's operation table and the place where the
// subsystems' own functions are put into it.
#include "frame/operation_hooks.h"

#include <cstring>
#include <string>

#include "engine/format.h"
#include "frame/settings.h"
#include "platform/dos_files.h"

namespace {

void nothing() {}
void nothing_with(const char*) {}
void nothing_with_view(int) {}
bool no_jump(const char*, bool) { return false; }

void not_built(const char* command) {
  std::string reason = std::string("the ") + command + " command is not built yet";
  note_failure(reason.c_str());
}

// Stands in for the catalogue's open_archive: the file must open for reading and
// writing and start with the signature.
int open_and_check_signature(const char* path) {
  int handle = dos_open(path, open_read_write);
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
    .list_archive = [](char) { not_built("list"); },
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
}
