// The add and move operations: dialog, progress screen, the run that creates an archive
// and packs the chosen files, move-mode deletion and the summary.
#include "ops/add_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_lock.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/comments.h"
#include "ops/engine_link.h"
#include "ops/pack_ahead.h"
#include "ops/progress_screen.h"
#include "ops/volumes.h"
#include "ops/update_archive.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/threads.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/edit_line.h"
#include "screen/keys.h"
#include "screen/mouse.h"

add_state_record add_state;

void add_state_reset() { add_state = add_state_record{}; }

namespace {

constexpr uint64_t largest_storable = 0xFFFFFFFFull;  // sizes are 32-bit in the format
// Files from this size on are parsed on all threads (through a few megabytes of the file
// at a time, whatever its size).
constexpr uint32_t threaded_file_size = 8u << 20;
constexpr uint8_t global_bar_attr = 0x82;
constexpr uint8_t bar_text_attr = 0x8E;

// Dialog geometry and colours.
constexpr int dialog_x1 = 2, dialog_y1 = 6, dialog_x2 = 76, dialog_y2 = 12;
constexpr int dialog_slot = 0;
constexpr uint8_t dialog_attr = 0x7F, dialog_title_attr = 0x7E;
constexpr int name_line_x = 4, name_line_y = 7, name_line_width = 70;
constexpr const char* move_check_text = " Move Files ";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

bool writing_volumes() { return add_state.options.volume_index != 0; }

// The new archive is given up: its temporary file goes (a volume set, written in
// place, loses every volume made so far), so no partial archive remains. Moved files
// are still on the disk, since they go only once the archive is in place.
void remove_new_archive() {
  if (!add_state.creating || add_state.archive_removed) return;
  linked_stream().archive.handle = -1;
  if (writing_volumes()) {
    if (add_state.output >= 0) dos_close(add_state.output);
    dos_delete(add_state.archive);
    remove_created_volumes();
  } else {
    replace_abandon(add_state.fresh);  // closes the output slot's handle
  }
  add_state.output = -1;
  add_state.archive_removed = true;
  update.deferred_moves.clear();
}

// "Cancel" of the abort question deletes the archive being made, while this run lives.
struct remove_output_scope {
  remove_output_scope() { screen_hooks.remove_output = remove_new_archive; }
  ~remove_output_scope() { screen_hooks.remove_output = nullptr; }
  remove_output_scope(const remove_output_scope&) = delete;
  remove_output_scope& operator=(const remove_output_scope&) = delete;
};

// The write-failure handler closes the output slot through this before the program ends.
void close_output_on_failure() {
  pack_ahead_abandon();  // no worker may still use the output (its writeback) once it is closed
  if (update.updating) {  // the temporary file goes; the old archive stays as it was
    add_state.output = -1;
    return abandon_update();
  }
  if (add_state.creating) return remove_new_archive();
  if (add_state.output >= 0) dos_close(add_state.output);
  add_state.output = -1;
}

// The file was read to the length it had at opening, and still has that length.
bool read_whole_file(const engine_stream& s, int handle, uint32_t length) {
  return s.entry_source_size == length && dos_file_size(handle) == static_cast<int64_t>(length);
}

// A file that shrank while it was packed: the entry's header is made to say what was
// packed and checksummed (the engine wrote the length the file had at opening). Only a
// whole entry or the last part of a split one, which lie in the file being written.
void record_bytes_packed(engine_stream& s) {
  const int out = s.archive.handle;
  uint8_t bytes[entry_header_size];
  if (out < 0 || dos_seek(out, s.entry_position, seek_set) != s.entry_position ||
      dos_read(out, bytes, entry_header_size) != entry_header_size) {
    dos_seek(out, 0, seek_end);
    return;
  }
  entry_header e = entry_from_bytes(bytes);
  e.unpacked_size = s.entry_source_size;
  seal_entry(e);
  entry_to_bytes(e, bytes);
  if (dos_seek(out, s.entry_position, seek_set) == s.entry_position) dos_write(out, bytes, entry_header_size);
  dos_seek(out, 0, seek_end);
}

// DOS never deletes a read-only file; moving keeps that rule.
bool is_read_only(const char* name) {
  dos_find_data info{};
  return dos_stat(name, &info) == 0 && (info.attrib & attr_read_only);
}

// Called only once the archive holding the file is in its place and on the disk.
void delete_moved_file(const char* name) {
  if (!is_read_only(name)) dos_delete(name);
  if (dos_exists(name)) {
    con_printf(" Could Not Delete %s\r\n", name);
    note_failure((cp437_to_utf8(name) + ": moved into the archive but could not be deleted").c_str());
  } else {
    con_printf("  Deleting  %s\r\n", name);
  }
}

// The files a move stored, deleted now that the archive is in place.
void delete_deferred_moves() {
  if (!update.deferred_moves.empty()) con_printf("\r\n");  // the summary line stays open for nothing else
  for (const std::string& name : update.deferred_moves) delete_moved_file(name.c_str());
  update.deferred_moves.clear();
}

// ---- Refusals (each shown, ending the run with 0).

// The box, and the same two lines on standard error, where a script sees them.
bool refused(const char* line1, const char* line2) {
  error_box_quiet(line1, line2);
  std::string reason = std::string(line1) + " " + line2;
  while (reason.find("  ") != std::string::npos) reason.erase(reason.find("  "), 1);
  if (add_state.options.command_line_mode)
    note_failure(reason.c_str());
  else
    note_failure();  // the shell's screen must not be written over
  return true;
}

bool refuse_volumes_with_password(bool updating) {
  const run_options& o = add_state.options;
  const bool volumed = o.volume_index != 0 || (updating && archive_state.volume_index != 0);
  const bool protected_ = o.password_set || (updating && archive_state.enciphered);
  return volumed && protected_ && refused("Cannot create multi-volumes with", " Password ");
}

bool refuse_update(void) {
  if ((archive_state.volume_index != 0 || add_state.options.volume_index != 0) &&
      refused("Can not UPDATE VOLUMED archives", "or normal archives with new volume"))
    return true;
  if (archive_state.locked && refused("Archive is Locked", "Cannot Be MODIFIED")) return true;
  return false;
}

// ---- Opening or creating the archive.

enum open_result { archive_created, archive_existing, archive_unusable };

bool empty_file(const char* path) {
  dos_find_data info{};
  return dos_stat(path, &info) == 0 && !(info.attrib & attr_directory) && info.host_size == 0;
}

void refuse_in_use() {
  if (!add_state.options.command_line_mode) archive_in_use_box(add_state.archive);
  note_failure((cp437_to_utf8(add_state.archive) + ": " + archive_in_use).c_str());
}

// A volume set is written in place. Its first volume's name is claimed at once and
// exclusively, by a file this run has already locked, so a second run making the same
// set is refused (`taken`) instead of writing into it. The handle, or -1.
int claim_first_volume(bool& taken) {
  taken = false;
  if (add_state.replace_empty) return dos_create(add_state.archive);  // the empty file this run holds
  archive_replacement claim;
  if (replace_begin(claim, add_state.archive) != 0) return -1;
  change_lock.handle = dos_open(claim.temporary, open_read);
  if (change_lock.handle < 0 || dos_lock(change_lock.handle, 0) != 0) {
    archive_unlock(change_lock);
    replace_abandon(claim);
    return -1;
  }
  if (replace_commit_new(claim) != 0) {
    taken = errno == EEXIST;
    archive_unlock(change_lock);
    return -1;
  }
  return dos_open(add_state.archive, open_read_write);
}

// The archive, or the file its name refers to, is held by this run against other runs
// for the whole of the change; a new archive is made under a temporary name.
open_result open_or_create(const char* path) {
  close_archive();
  copy_text(add_state.archive, sizeof add_state.archive, upper(path).c_str());
  // Another run may put an archive under the name, or replace it, at any moment
  // between two of these steps: then they are taken again.
  constexpr int attempts = 5;
  for (int attempt = 1;; ++attempt) {
    const archive_lock_result held = archive_lock_take(change_lock, add_state.archive);
    if (held == archive_busy) {
      refuse_in_use();
      return archive_unusable;
    }
    if (held == archive_locked) {
      if (open_archive(path) == 1) {
        if (archive_lock_covers(change_lock, archive_state.file)) {
          read_archive_header();
          return archive_existing;
        }
      } else if (archive_lock_covers(change_lock, archive_state.file)) {
        close_archive();
        // A file that is there but is not an archive is never overwritten; an empty one
        // (the remains of an old run) holds nothing and is made anew.
        if (!empty_file(add_state.archive)) {
          refused("Is not a TAQ archive", add_state.archive);
          return archive_unusable;
        }
        add_state.replace_empty = true;
        break;
      }
      close_archive();
    } else if (!dos_exists(add_state.archive)) {
      break;  // a new archive
    }
    archive_unlock(change_lock);
    if (attempt == attempts) {  // a directory, or nothing that opens
      refused("Is not a TAQ archive", add_state.archive);
      return archive_unusable;
    }
  }
  if (refuse_volumes_with_password(false)) return archive_unusable;  // before anything is made
  con_printf("Creating TAQ Archive %s\r\n", add_state.archive);
  bool taken = false;
  if (writing_volumes()) {
    add_state.output = claim_first_volume(taken);
  } else if (replace_begin(add_state.fresh, add_state.archive) == 0) {
    add_state.output = add_state.fresh.output;
  }
  if (add_state.output < 0) {
    if (taken)
      refuse_in_use();
    else
      refused("Cannot Be CREATED", add_state.archive);
    return archive_unusable;
  }
  add_state.creating = true;
  copy_text(archive_state.current_archive, sizeof archive_state.current_archive, add_state.archive);
  archive_state.volume_index = 0;
  archive_state.enciphered = 0;
  archive_state.locked = 0;
  return archive_created;
}

// ---- Preparation.

void announce_method() {
  const run_options& o = add_state.options;
  con_printf("\r\n");
  con_printf(" \xFE Using %s method.\r\n", level_names[o.level % level_count]);
  if (o.volume_index != 0)
    con_printf(" \xFE Using %s volume.\r\n", volume_sizes[o.volume_index % volume_index_count].menu_text);
}


// ---- Summary.

// The new archive, complete, takes its name (a volume set is flushed where it is).
// True when it is in place; otherwise it is gone, with the reason on standard error.
bool put_new_archive_in_place(bool aborted) {
  if (add_state.archive_removed) return false;
  // A volume set keeps what the "No" of the next-volume question completed.
  const bool cancelled = aborted && !writing_volumes();
  if (cancelled || add_state.files_stored == 0) {
    remove_new_archive();
    if (!cancelled) {
      if (!add_state.options.command_line_mode) error_box("There is nothing to do", "");
      note_failure((cp437_to_utf8(add_state.archive) + ": no file was packed; no archive was made").c_str());
    }
    return false;
  }
  if (writing_volumes()) {  // written in place: in place once on the disk, for a move
    const bool moving = !update.deferred_moves.empty();
    bool flushed = !moving || add_state.output < 0 || dos_flush(add_state.output) == 0;
    if (add_state.output >= 0) dos_close(add_state.output);
    add_state.output = -1;
    if (moving) flushed = sync_created_volumes() == 0 && dos_sync_dir(add_state.archive) == 0 && flushed;
    if (!flushed) note_failure((cp437_to_utf8(add_state.archive) + ": the volumes could not be flushed to the disk; moved files are kept").c_str());
    return flushed;
  }
  add_state.output = -1;  // the replacement owns the handle
  int placed = -1;
  errno = EEXIST;
  if (!add_state.replace_empty)
    placed = replace_commit_new(add_state.fresh);
  else if (dos_same_file(change_lock.handle, add_state.archive))  // still the empty file locked
    placed = replace_commit(add_state.fresh);
  if (placed == 0) return true;
  const bool taken = errno == EEXIST;
  replace_abandon(add_state.fresh);
  add_state.archive_removed = true;
  update.deferred_moves.clear();
  if (!add_state.options.command_line_mode) error_box(" Archive can ", "Cannot Be CREATED");
  note_failure((cp437_to_utf8(add_state.archive) + ": " +
                (taken ? archive_in_use : "the new archive could not be put in place"))
                   .c_str());
  return false;
}

// On standard error, where a script sees it: the empty files that stayed out.
void report_empty_files() {
  if (add_state.files_empty == 0 || !add_state.options.command_line_mode) return;
  std::fprintf(stderr, "taq: %u empty file(s) left out\n", static_cast<unsigned>(add_state.files_empty));
}

void summary() {
  con_printf(" Done, %ld file(s) processed", static_cast<long>(progress.files_processed));
  if (selection.bytes_found != 0) {
    reset_active_bar(bar_text_attr);  // the last file's bars would otherwise show through
    percent_bar(3, 21, global_bar_attr, percent_of(progress.total_packed, selection.bytes_found), "Global %",
                false);
    selection.bytes_found = 0;
    progress.total_packed = 0;
  }
  engine_stream& s = linked_stream();
  if (add_state.output >= 0) out_flush(s);
  elapsed_line(add_state.start_ticks);
  if (!add_state.options.command_line_mode) wait_key_or_click();
  if (selection.abort_state || progress.error_count != 0) note_failure();
  const bool aborted = selection.abort_state != 0;
  selection.abort_state = 0;
  report_empty_files();
  bool in_place = false;
  if (update.updating) {
    add_state.output = -1;  // the temporary file: finish_update puts it in the archive's place
    in_place = finish_update() == 0;
  } else if (add_state.creating) {
    in_place = put_new_archive_in_place(aborted);
  }
  if (in_place) delete_deferred_moves();  // moved files go only once the archive is in place
  update.deferred_moves.clear();
  if (add_state.output >= 0) dos_close(add_state.output);
  add_state.output = -1;
  s.archive.handle = -1;
  progress_hooks.close_output = nullptr;
}

bool panel_has_entries() {
  for (int32_t i = 0; i <= panel.last_index; ++i)
    if (const panel_entry* e = panel_at(i); e && !entry_is_parent(*e)) return true;
  return false;
}

// Every run starts from a fresh add state holding its own options; only the move flag
// of the front end that started it is kept.
void start_run(const run_options& options) {
  const bool move_flag = add_state.move_flag;
  add_state_reset();
  add_state.options = options;
  add_state.move_flag = move_flag;
  if (move_flag) add_state.options.move_files = 1;
  add_state.start_ticks = bios_ticks();
  flush_keys();
  pointer_hide();
  selection_reset();
  update_begin();
}

// What the storing step does for a file once a worker packed it and its entry is in
// the archive.
void stored_ahead(const char* name, bool stays) {
  if (!progress.showing) add_state.files_stored += 1;
  if (move_mode() && !stays) update_defer_move(name);
}

// Stores into the update's temporary file, which exists only once the rewrite began.
void store_into_update(const pack_source& source) {
  add_state.output = update_output();
  store_file(source);
}

// Packing ahead into the update's temporary file, once the rewrite has made it.
void start_packing_update() {
  add_state.output = update_output();
  pack_ahead_start(add_state.output, add_state.archive, add_state.options, selection.largest, stored_ahead,
                   &selection.abort_state);
}

// Everything a run counts starts from zero once the refusals are passed.
void clear_counters() {
  const bool updating = selection.updating;
  selection_reset();
  selection.updating = updating;
  progress_reset();
  engine_stream& s = linked_stream();
  s.volume_byte_count = 0;
  s.volume_tail = 0;
  s.previous_continuation = 0;
}

}  // namespace

bool move_mode() { return add_state.options.move_files != 0; }

// The comment is stored through the ordinary storing step.
int write_new_archive_header() {
  copy_text(archive_state.current_archive, sizeof archive_state.current_archive, add_state.archive);
  pack_source source;
  if (!add_state.options.comment_set || open_comment_file(add_state.options.comment_path, &source) != 0)
    return write_header(false);
  const comment_scope storing;
  const int written = write_header(true);
  store_file(source);
  dos_close(source.handle);
  return written;
}

int write_header(bool commented) {
  engine_stream& s = linked_stream();
  archive_header h;
  const bool enciphered = add_state.options.volume_index == 0 && encryption_in_force(s);
  h.enciphered = enciphered ? 1 : 0;
  h.commented = commented ? 1 : 0;
  h.password_check = enciphered ? password_check_byte(s) : 0;
  h.volume_index = add_state.options.volume_index;
  h.lock = lock_byte_unlocked;
  seal_header(h);
  uint8_t bytes[archive_header_size];
  header_to_bytes(h, bytes);
  const bool written = dos_seek(add_state.output, 0, seek_set) == 0 &&
                       dos_write(add_state.output, bytes, archive_header_size) == archive_header_size;
  if (written) return 0;
  error_box(" Archive can ", "Cannot Be CREATED");
  return 1;
}

void store_file(const pack_source& source) {
  const std::string name = disk_name(source);  // the source's texts may be the progress record's own
  const int64_t length = dos_size_at_open(source.handle);
  if (length == 0 && !progress.showing) add_state.files_empty += 1;
  if (length <= 0) return;
  if (static_cast<uint64_t>(length) > largest_storable) {
    report_file_error("File of 4 GiB or more", name.c_str(),
                      std::string("File of 4 GiB or more not stored: ") + name.c_str());
    return;
  }
  const uint32_t size = static_cast<uint32_t>(length);
  if (pack_ahead_take(source, name, size)) return;
  reset_active_bar(bar_text_attr);
  engine_stream& s = linked_stream();
  progress.unpacked_size = size;
  // The progress lines show these names; the engine stores the source's own.
  if (source.stored_path != progress.stored_path)
    std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", source.stored_path);
  if (source.bare_name != progress.bare_name)
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", source.bare_name);
  stream_reset(s);
  link_engine_for_packing(s, source, add_state.output, size);
  parallel_pack_options threads;
  if (size >= threaded_file_size) threads.threads = worker_threads();
  entry_compress_parallel(s, threads);
  s.stored_path = s.bare_name = nullptr;  // the entry is complete: the names were the source's
  // A file stopped part way was not processed, whatever of it the output holds.
  if (!s.stop_requested) progress.files_processed += 1;
  if (!progress.showing) add_state.files_stored += 1;
  show_progress(1, progress_add);
  if (s.stop_requested) {  // stopped mid-file: the run ends through its abort path now; the file stays
    if (abort_query("Abort Compression", true) == 1) selection.abort_state = 1;
    return;
  }
  if (!read_whole_file(s, source.handle, size)) {
    // The entry holds exactly what was read and checksummed; the file itself stays
    // where it is, even in a move.
    if (s.entry_source_size < size && s.previous_continuation != 2) record_bytes_packed(s);
    report_changed_while_packing(name.c_str());
    return;
  }
  if (move_mode() && !source.stays) update_defer_move(name.c_str());
}

int run_add(const char* path_given, int32_t last_index, const run_options& options) {
  // A copy: the caller may pass the open-archive state's own name, which opening rewrites.
  char archive_path[add_path_size];
  copy_text(archive_path, sizeof archive_path, path_given);
  start_run(options);
  if (!add_state.options.command_line_mode && !panel_has_entries()) return 0;
  const open_result opened = open_or_create(archive_path);
  if (opened == archive_unusable) {
    archive_unlock(change_lock);
    pointer_show();
    return 0;
  }
  engine_stream& s = linked_stream();
  link_engine_settings(s, add_state.options);
  if (opened == archive_existing && (refuse_volumes_with_password(true) || refuse_update())) {
    close_archive();
    archive_unlock(change_lock);
    pointer_show();
    return 0;
  }
  if (opened == archive_existing) {
    copy_text(add_state.archive, sizeof add_state.archive, upper(archive_path).c_str());
    selection.updating = true;
  }
  const close_output_scope owned(close_output_on_failure);
  const remove_output_scope removal;
  clear_counters();
  own_files = own_files_record{&add_state.output, is_created_volume, is_created_volume};
  // The counting pass looks at every file; the packing pass, over the same directories
  // unchanged, reuses what it saw instead of asking the host again.
  dos_remember_searches(true);
  // A new archive's longer files are packed as the counting pass finds them.
  if (!selection.updating) pack_ahead_start_counting(add_state.archive, add_state.options);
  count_files(last_index, add_state.options);
  progress.files_to_do = selection.files_found;
  show_list_line(true);
  if (!selection.abort_state) {
    announce_method();
    if (!selection.updating) {
      volume_writer_start(s, add_state.archive, &add_state.output, add_state.options);
      write_new_archive_header();
      pack_ahead_start(add_state.output, add_state.archive, add_state.options, selection.largest, stored_ahead,
                       &selection.abort_state);
      pack_selection(last_index, store_file, add_state.options);
      pack_ahead_finish();
    } else {
      // Replaced files are packed ahead while the old entries are copied; the files new
      // to the archive follow on the same workers.
      const bool rewritten = rewrite_archive(add_state.archive, last_index, store_into_update, add_state.options,
                                             start_packing_update, &selection.abort_state) == 0;
      add_state.output = update_output();
      if (rewritten && update.may_add) pack_selection(last_index, store_into_update, add_state.options);
      pack_ahead_finish();
    }
  }
  pack_ahead_abandon();  // a run stopped while counting leaves no file foreseen
  dos_remember_searches(false);
  summary();
  volume_writer_stop();
  own_files = own_files_record{};
  archive_unlock(change_lock);
  pointer_show();
  return 1;
}

void propose_archive_name(char* out) {
  out[0] = '\0';
  std::string name;
  if (panel.selected_count != 0) {
    const std::string dir = panel.current_dir;
    const size_t cut = dir.find_last_of('\\');
    name = cut == std::string::npos ? dir : dir.substr(cut + 1);
    name = name.substr(0, name.find('.'));
  } else {
    const panel_entry* e = panel_at(panel.cursor_index);
    if (!e || entry_is_parent(*e)) return;
    name = e->name;
  }
  if (name.empty()) name = "ALLFILES";
  copy_text(out, add_path_size, (name + ".taq").c_str());
}

namespace {

// The shell's " Add To Archive " box: the archive name and the " Move Files " check box.
// 1 with `path` filled when accepted, -1 when cancelled.
int ask_archive_name(char* path) {
  char proposal[add_path_size];
  propose_archive_name(proposal);
  if (!proposal[0]) {
    error_box("There is nothing to do", "");
    return -1;
  }
  const char* title = add_state.move_flag ? " Move Files To Archive " : " Add To Archive ";
  open_box(dialog_x1, dialog_y1, dialog_x2, dialog_y2, dialog_attr, dialog_title_attr, title, dialog_slot, false);
  dialog_layout.focus = 0;
  dialog_layout.check_state = add_state.move_flag ? 1 : 0;
  draw_check_line(dialog_layout.check_x, dialog_layout.check_y, move_check_text, add_state.move_flag);
  char text[edit_line_buffer] = {}, last[edit_line_buffer] = {};
  const int answer = edit_line(name_line_x, name_line_y, name_line_width, text, false, last, proposal,
                               check_and_buttons, true, false, false, false);
  close_box(dialog_x1, dialog_y1, dialog_x2, dialog_y2, dialog_slot);
  if (answer != 1 || !text[0]) return -1;
  copy_text(path, add_path_size, text);
  return 1;
}

int run_with_progress_screen(const char* path, const run_options& options) {
  open_progress_screen(compressing_title);
  const int result = run_add(path, panel.last_index, options);
  close_progress_screen();
  return result;
}

}  // namespace

int add_dialog(char* accepted) {
  if (accepted) accepted[0] = '\0';
  run_options options = options_from_settings();
  if (add_state.move_flag) options.move_files = 1;
  if (options.command_line_mode) return run_with_progress_screen(settings.target_archive, options);
  if (panel.view == archive_view) return 0;
  char path[add_path_size];
  int result = 0;
  if (ask_archive_name(path) == 1) {
    if (dialog_layout.check_state == 1) options.move_files = 1;
    result = run_with_progress_screen(path, options);
    if (accepted) copy_text(accepted, add_path_size, path);
  }
  dialog_layout.check_state = 0;
  add_state.move_flag = false;
  return result;
}

int move_dialog(char* accepted) {
  add_state.move_flag = true;
  const int result = add_dialog(accepted);
  add_state.move_flag = false;
  return result;
}
