// Front end of the erase key and the command d: confirmation, the " Delete Items " box,
// deleting archive entries or disk files, and the list shown again afterwards.
#include "shell/erase_dialog.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "archive/catalogue.h"
#include "archive/delete_entries.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "shell/panels.h"
#include "shell/shell_screen.h"

namespace {

// Deletes either entries of the open archive or files on disk, depending on which view the panel
// shows. The erase key's path runs from the volume check through the question to the box, the
// deletion and the list read again; in command line mode the question is skipped and the code
// stops once the deletion is over. The archive branch learns its outcome from last_delete, while
// the disk branch goes through the panel's entries itself. Both meet again at
// walk_state.abort_state, which is cleared before the deletion and tested after it.
constexpr int box_left = 22, box_right = 60, box_top = 7, box_slot = 11;
constexpr int result_left = 22, result_right = 57;
// As wide as columns 22 to 57, the result area, so printing it wipes a whole result row.
constexpr const char* blank_result = "                                    ";  // 36 cells

// open_box and close_box must be given the same bottom row, so both calls take it from here.
int box_bottom(bool archive) { return archive ? 14 : 13; }

// Button 0 is "Yes", so any other answer of the question box counts as a refusal.
bool confirmed() {
  if (settings.command_line_mode) return true;
  return question_box(15, 65, 6, 12, " Please Confirm ", "", "Do you wish to delete the file(s)?",
                      "Yes", 22, "No", 50, "", 0, "", 0) == 0;
}

void note_archive_failure(const char* reason) {
  note_failure((std::string(archive_state.current_archive) + ": " + reason).c_str());
}

// Hands the file arguments over as they stand and reads the outcome from last_delete. Finding
// nothing to delete counts as a failure on the command line alone.
void erase_archive_entries() {
  delete_choice choice;
  choice.command_line = settings.command_line_mode != 0;
  choice.dir_filter = file_spec.dir_filter;
  choice.name_mask = file_spec.name_mask;
  choice.ext_mask = file_spec.ext_mask;
  choice.target_archive = settings.target_archive;
  const int result = delete_entries(choice);
  if (last_delete.refused || last_delete.failed)
    note_archive_failure(last_delete.reason);
  else if (choice.command_line && last_delete.deleted == 0)
    note_archive_failure("no entry matches the file argument; nothing deleted");
  if (result != 0 && walk_state.abort_state != 1 && !settings.command_line_mode)
    draw_status_archive();
}

// Without a selection the entry under the cursor is the one chosen; with one, the cursor no longer
// matters. The index must lie inside panel.entries, which the caller's loop bounds ensure.
bool chosen(int32_t index) {
  if (panel.selected_count == 0) return index == panel.cursor_index;
  return entry_selected(panel.entries[static_cast<size_t>(index)]);
}

// Deletes the chosen files of the file view; returns whether any went.
bool erase_disk_files() {
  bool any = false;
  for (int32_t i = 0; i <= panel.last_index && i < panel_count(); ++i) {
    if (!chosen(i)) continue;
    // Asked before each chosen file, so stopping here leaves the files deleted so far deleted.
    if (abort_query("Abort Deleting ?", false) == 1) break;
    char name[entry_file_name_size];
    entry_file_name(name, i, false);
    if (std::string(name) == "..") continue;
    dos_delete(name);
    put_centered(result_left, 59, 10, 0x70, blank_result);
    std::string shown = "  ";
    for (const char* p = name; *p; ++p) shown += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    shown += "  ";
    // Success is judged by whether the name is gone from the disk, not by what dos_delete reports.
    if (!dos_exists(name)) {
      deleted_ok(shown.c_str());
      any = true;
    } else {
      cannot_delete(shown.c_str());
    }
  }
  return any;
}

// The list read again with the cursor where it was (or on the last entry left).
void reload_keeping_cursor() {
  const int32_t cursor = panel.cursor_index, top = panel.top_index;
  show_panel(panel.view == archive_view ? 1 : 0, false);
  if (panel.last_index < 0) return;
  panel.cursor_index = cursor > panel.last_index ? panel.last_index : cursor;
  panel.top_index = top > panel.cursor_index ? panel.cursor_index : top;
  panel.cursor_row = list_first_row + static_cast<int>(panel.cursor_index - panel.top_index);
  draw_page(panel.top_index);
  highlight_cursor();
}

// The row is blanked first, since a shorter text would leave the ends of the previous one
// standing.
void show_result_line(int row, uint8_t attr, const char* text) {
  put_centered(result_left, result_right, row, 0x70, blank_result);
  put_centered(result_left, result_right, row, attr, text);
}

}  // namespace

void deleted_ok(const char* text) {
  show_result_line(10, 0x70, text);
  show_result_line(11, 0x7E, "Was succesfully deleted");
  box_pause(20);
}

void cannot_delete(const char* text) {
  show_result_line(10, 0x70, text);
  show_result_line(11, 0x74, "Cannot be DELETED");
  if (key_read() == 0) key_read();  // an extended key comes as 0 and its scan code
}

void erase_dialog() {
  const bool archive = panel.view == archive_view;
  if (archive && archive_state.volume_index != 0) {
    error_box("Volume Information", "Cannot Be MODIFIED");
    note_archive_failure("a volume of a multi-volume archive cannot be modified");
    return;
  }
  if (!confirmed()) return;
  open_box(box_left, box_top, box_right, box_bottom(archive), 0x7F, 0x7E, " Delete Items ", box_slot,
           false);
  walk_state.abort_state = 0;
  bool something_deleted = false;
  if (archive) {
    erase_archive_entries();
    something_deleted = last_delete.deleted > 0 && !last_delete.failed;
  } else {
    something_deleted = erase_disk_files();
  }
  if (settings.command_line_mode) return;  // the box stays on the screen
  close_box(box_left, box_top, box_right, box_bottom(archive), box_slot);
  if (walk_state.abort_state == 3) {
    show_panel(0, true);
    return;
  }
  // After a failure or when nothing went, the list in memory is kept and not read again.
  if (something_deleted) reload_keeping_cursor();
  if (!archive) draw_status_files();
}
