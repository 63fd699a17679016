// Removes entries from the open archive by copying every kept entry, unchanged, into a
// temporary file beside it that then replaces it in one rename.
#include "archive/delete_entries.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_lock.h"
#include "archive/archive_replace.h"
#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "engine/format.h"
#include "platform/dos_files.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "screen/mouse.h"

namespace {

// Deletes by leaving entries out of a copy. delete_entries takes change_lock, then delete_locked
// walks the open archive once: to_be_deleted settles each stored name, kept entries go to the
// replacement file and deleted ones are only counted. After a complete walk the replacement is
// dropped when nothing matched, takes the archive's place, or gives way to removing an emptied
// archive. The outcome is left in last_delete and walk_state.abort_state, which callers need
// beside the return value.
constexpr uint32_t copy_buffer_size = 8991;  // one piece of packed data per read
// Columns 24 to 58 are 58 - 24 + 1 = 35 cells, the same figure as shown_name_width, so the two
// change together.
constexpr int text_left = 24, text_right = 58;  // the " Delete Items " box's text area
constexpr const char* blank_line = "                                 ";  // 33 cells
constexpr int shown_name_width = 35;
constexpr const char* write_failed =
    "the new archive could not be written (disk full?); the archive is unchanged";

// toupper accepts no negative value except EOF, and characters above 127 are negative where char
// is signed; hence the cast.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Copies at most size - 1 characters. `size` must be at least 1, since the NUL is written even
// when nothing is copied.
void to_capitals(char* to, const char* from, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = upper(from[i]);
  to[i] = '\0';
}

// True when `name` begins with `prefix`, compared in capitals; `rest` gets what follows.
bool begins_with(const char* name, const char* prefix, const char** rest) {
  // A name shorter than the prefix fails at its own NUL, so nothing behind it is read. An empty
  // prefix matches and leaves the whole name in `rest`.
  for (; *prefix; ++prefix, ++name)
    if (upper(*name) != upper(*prefix)) return false;
  *rest = name;
  return true;
}

bool equal_in_capitals(const char* a, size_t a_length, const char* b) {
  if (std::strlen(b) != a_length) return false;
  for (size_t i = 0; i < a_length; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The name and extension the archive view gives a file component (split at its first
// dot, cut to 8 and 3 characters) against those of the panel entry.
bool same_view_item(const char* component, const panel_entry& e) {
  // The stored name takes the same cut as the row, so long names still agree: "READ.ME.TXT"
  // becomes READ and "ME.", "LONGFILENAME.HTML" becomes LONGFILE and HTM. Stored names that cut to
  // the same pair all match one row.
  panel_entry made;
  const char* dot = std::strchr(component, '.');
  if (dot)
    set_entry_name(made, component, static_cast<size_t>(dot - component), dot + 1, std::strlen(dot + 1));
  else
    set_entry_name(made, component, std::strlen(component), "", 0);
  return equal_in_capitals(made.name, std::strlen(made.name), e.name) &&
         equal_in_capitals(made.ext, std::strlen(made.ext), e.ext);
}

// Once anything is selected the cursor row no longer counts by itself. The first row that claims
// the name ends the scan.
bool chosen_in_shell(const char* stored) {
  const bool by_cursor = panel.selected_count == 0;
  for (int32_t i = 0; i <= panel.last_index && i < panel_count(); ++i) {
    const panel_entry& e = panel.entries[static_cast<size_t>(i)];
    const bool considered = by_cursor ? i == panel.cursor_index : entry_selected(e);
    if (considered && entry_chosen_for_delete(stored, panel.archive_path, i)) return true;
  }
  return false;
}

bool to_be_deleted(const delete_choice& choice, const char* stored) {
  if (choice.command_line)
    return stored_name_matches(stored, choice.dir_filter, choice.name_mask, choice.ext_mask);
  return chosen_in_shell(stored);
}

void show_name(int row, uint8_t attr, const char* stored) {
  char shown[catalogue_name_size];
  to_capitals(shown, stored, sizeof shown);
  shorten_path(shown, shown_name_width, 1);
  put_centered(text_left, text_right, row, attr, shown);
}

void show_deleted(const char* stored) {
  pointer_hide();
  put_centered(text_left, text_right, 9, 0x7B, blank_line);
  show_name(9, 0x7B, stored);
  put_centered(text_left, text_right, 10, 0x70, "Was succesfully deleted");
  pointer_show();
}

// Rows 9 and 10 are left alone, so the last deleted name stays in view while kept ones pass below
// it.
void show_kept(const char* stored) {
  pointer_hide();
  put_centered(text_left, text_right, 11, 0x70, "Skipping");
  put_centered(text_left, text_right, 12, 0x70, blank_line);
  show_name(12, 0x71, stored);
  pointer_show();
}

// The comment (the first entry of a commented archive) went but other entries stay:
// the header must stop announcing it, or readers would take the next entry for it.
bool clear_comment_flag(int output) {
  // Must run after the last entry is copied, because it leaves the output positioned just behind
  // the header. The header is sealed after the flag changes, and only bytes 6 and 10 are replaced;
  // the others go back exactly as read.
  uint8_t bytes[archive_header_size];
  if (dos_seek(output, 0, seek_set) != 0 || dos_read(output, bytes, archive_header_size) != archive_header_size)
    return false;
  archive_header h = header_from_bytes(bytes);
  h.commented = 0;
  seal_header(h);
  bytes[6] = h.commented;
  bytes[10] = h.check;
  return dos_seek(output, 0, seek_set) == 0 && dos_write(output, bytes, archive_header_size) == archive_header_size;
}

// The walk stopped before the end of the file: a damaged entry hides the rest, which
// a rewrite would silently drop.
bool walk_ended_early() {
  // Up to archive_header_size bytes behind next_offset still pass as a normal end; one byte more
  // counts as unread data. The sum is made in 64 bits so that a large offset cannot wrap it.
  const int64_t size = archive_state.file >= 0 ? dos_file_size(archive_state.file) : 0;
  return static_cast<int64_t>(walk_state.next_offset) + archive_header_size < size;
}

// Leaves abort_state alone and does not abandon a replacement, so a caller that has begun one must
// do that first. The result is the caller's choice: 0 for lock, volume and header, 1 for memory
// and the temporary file.
int refuse(const char* reason, const char* line1, const char* line2, int result) {
  if (line1) error_box(line1, line2);
  last_delete.refused = true;
  last_delete.reason = reason;
  return result;
}

// Gives up after the work began; the archive stays as it was.
int fail(archive_replacement& r, const char* reason, const char* line1 = nullptr,
         const char* line2 = nullptr) {
  // Counts gathered before the stop remain in last_delete, so `failed` has to be tested before
  // `deleted` is taken as a result.
  if (line1) error_box(line1, line2);
  replace_abandon(r);
  walk_state.abort_state = 1;
  last_delete.failed = true;
  last_delete.reason = reason;
  return 1;
}

// Nothing was kept: the archive file goes.
int remove_emptied_archive(archive_replacement& r) {
  // The archive is closed before its file is deleted, and opened again if the delete fails, so
  // that the shell still has the archive it is showing.
  replace_abandon(r);
  close_archive();
  if (dos_delete(archive_state.current_archive) != 0) {
    open_archive(archive_state.current_archive);
    error_box(archive_state.current_archive, "Cannot be DELETED");
    walk_state.abort_state = 1;
    last_delete.failed = true;
    last_delete.reason = "every entry went, but the archive file cannot be deleted";
    return 1;
  }
  dos_sync_dir(archive_state.current_archive);
  // The archive view's path and flags describe a file that no longer exists, so the shell goes
  // back to the file view.
  panel.view = file_view;
  panel.archive_path[0] = '\0';
  archive_state.enciphered = 0;
  archive_state.commented = 0;
  walk_state.abort_state = 3;
  last_delete.emptied = true;
  put_centered(text_left, 57, 9, 0x70, blank_line);
  put_centered(text_left, 57, 9, 0x70, "Empty Archive");
  box_pause(300);
  return 0;
}

// The new archive takes the old one's place and is opened again as the open archive.
int put_new_archive_in_place(archive_replacement& r) {
  // Closed before the rename and opened again whether or not that worked: the same path holds
  // either the new archive or the old one. Both ways return 1; abort_state and last_delete.failed
  // tell them apart.
  close_archive();
  const bool replaced = replace_commit(r) == 0;
  open_archive(archive_state.current_archive);
  if (!replaced) {
    error_box(" Temporary FILE ", "Cannot Be RENAMED");
    walk_state.abort_state = 1;
    last_delete.failed = true;
    last_delete.reason = "the new archive could not replace the old one, which is unchanged";
    return 1;
  }
  walk_state.total_unpacked -= last_delete.unpacked;
  walk_state.total_packed -= last_delete.packed;
  if (walk_state.entry_counter > last_delete.deleted) walk_state.entry_counter -= last_delete.deleted;
  return 1;
}

}  // namespace

delete_report last_delete;

// With archive_path "DOCS\", the stored name "DOCS\SUB\A.TXT" leaves "SUB\A.TXT": the directory
// row SUB takes it, but a file row does not, because a backslash remains. The parent row never
// takes a name.
bool entry_chosen_for_delete(const char* stored, const char* archive_path, int32_t index) {
  const panel_entry* e = panel_at(index);
  if (!e || entry_is_parent(*e)) return false;
  const char* component = nullptr;
  if (!begins_with(stored, archive_path ? archive_path : "", &component)) return false;
  // The backslash added to the prefix keeps row SUB from also taking "SUBWAY\X.TXT".
  if (entry_is_directory(*e)) {
    char prefix[entry_file_name_size];
    const char* rest = nullptr;
    return begins_with(component, entry_file_name(prefix, *e, true), &rest);
  }
  return !std::strchr(component, '\\') && same_view_item(component, *e);
}

namespace {

// The delete proper, with the lock held.
int delete_locked(const delete_choice& choice) {
  const int input = archive_state.file;
  // The header check moves the file, so the position is kept and put back. Having no open file
  // gets the same refusal as a bad header.
  const int32_t position = input >= 0 ? dos_tell(input) : -1;
  if (input < 0 || read_archive_header() != 0)
    return refuse("the archive header is damaged", nullptr, nullptr, 0);
  dos_seek(input, position, seek_set);
  if (archive_state.locked)
    return refuse("the archive is locked", "Archive is Locked", "Cannot Be MODIFIED", 0);
  if (archive_state.volume_index)
    return refuse("a volume of a multi-volume archive cannot be modified", "Volume Information",
                  "Cannot Be MODIFIED", 0);
  // Filled only after the lock and volume checks, so those refusals leave the caller's buffer
  // untouched.
  if (choice.target_archive)
    to_capitals(choice.target_archive, archive_state.current_archive, catalogue_name_size);

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[copy_buffer_size]);
  if (!buffer) return refuse("not enough memory", "Not Enough", "MEMORY", 1);
  archive_replacement r;
  if (replace_begin(r, archive_state.current_archive) != 0)
    return refuse("the temporary file cannot be created beside the archive", " Temporary FILE ",
                  "Cannot Be CREATED", 1);
  // The replacement already exists here, and refuse would leave it behind.
  if (begin_walk(false) != 0) {
    replace_abandon(r);
    return refuse("the archive header is damaged", nullptr, nullptr, 0);
  }
  if (!copy_archive_header(r.output, buffer.get(), copy_buffer_size)) return fail(r, write_failed);

  uint32_t kept = 0;
  bool comment_deleted = false;
  panel_entry item;
  char name[catalogue_name_size];
  // The loop ends alike on a stop, an unreadable entry or the last entry; the checks below it tell
  // these apart before anything replaces the archive. `first` marks the only entry that can be the
  // comment.
  for (bool first = true; walk_state.abort_state == 0; first = false) {
    std::memset(name, 0, sizeof name);
    if (enlist_entry(item, name, false) != 0) break;
    if (to_be_deleted(choice, name)) {
      comment_deleted = comment_deleted || (first && archive_state.commented);
      show_deleted(name);
      last_delete.unpacked += walk_state.entry.unpacked_size;
      // The entry length covers header, name and packed data: a length of 1000 with a 20-byte
      // header and a 10-character name adds 970.
      last_delete.packed += walk_state.entry.entry_length - entry_header_size - walk_state.entry.name_length;
      ++last_delete.deleted;
    } else {
      show_kept(name);
      const copy_result copy = copy_walked_entry(r.output, buffer.get(), copy_buffer_size);
      if (copy == write_short) return fail(r, write_failed);
      if (copy == archive_ends) return fail(r, "an entry runs past the end of the archive, which is unchanged");
      ++kept;
    }
    if (seek_next_entry() != 0) break;
  }
  if (walk_state.abort_state != 0) return fail(r, "stopped; the archive is unchanged");
  if (walk_ended_early())
    return fail(r, "a damaged entry hides the rest of the archive, which is unchanged",
                "Archive is Damaged", "Cannot Be MODIFIED");

  char done[40];
  std::snprintf(done, sizeof done, "%u files deleted", static_cast<unsigned>(last_delete.deleted));
  put_centered(text_left, text_right, 11, 0x70, blank_line);
  put_centered(text_left, text_right, 12, 0x70, blank_line);
  put_centered(text_left, text_right, 12, 0x71, done);
  box_pause(700);
  if (last_delete.deleted == 0) {  // the same archive again: leave the old one alone
    replace_abandon(r);
    return 1;
  }
  // Reached only when something was deleted, so an archive that had no entries to begin with is
  // not removed.
  if (kept == 0) return remove_emptied_archive(r);
  // The flag has to be cleared in the replacement before the rename puts it in place.
  if (comment_deleted && !clear_comment_flag(r.output)) return fail(r, write_failed);
  return put_new_archive_in_place(r);
}

}  // namespace

int delete_entries(const delete_choice& choice) {
  // The counters are added to during the walk, and a left-over abort_state would keep its loop
  // from starting.
  last_delete = delete_report{};
  walk_state.abort_state = 0;
  flush_keys();
  // With no open file there is nothing to hold, and delete_locked refuses. The box is for the
  // shell; a command line has only the reason in last_delete.
  if (archive_state.file >= 0 && !hold_open_archive(change_lock)) {
    archive_unlock(change_lock);
    if (!choice.command_line) archive_in_use_box(archive_state.current_archive);
    return refuse(archive_in_use, nullptr, nullptr, 0);
  }
  const int result = delete_locked(choice);
  archive_unlock(change_lock);
  return result;
}
