// Sets the lock byte of the open archive after the user confirms.
#include "ops/lock_archive.h"

#include <cstring>
#include <string>

#include "archive/archive_lock.h"
#include "archive/catalogue.h"
#include "engine/format.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "screen/boxes.h"

namespace {

constexpr int box_left = 22, box_top = 8, box_right = 58, box_bottom = 12, box_slot = 11;

// On the command line the outcome is also one console line, in a cleared work window
// as the other operations print theirs.
void say(const char* text) {
  if (!settings.command_line_mode) return;
  set_work_window();
  con_clear();
  con_printf(text, archive_state.current_archive);
}

int not_locked(const char* reason) {
  say("TAQ Archive %s was not locked\r\n");
  note_failure((std::string(archive_state.current_archive) + ": " + reason).c_str());
  return 1;
}

bool confirmed() {
  return question_box(15, 65, 6, 12, " Please Confirm ", "", " Do you REALLY wish to LOCK the archive ?",
                      "Yes", 22, "No", 50, "", 0, "", 0) == 0;
}

// Writes the one byte and makes sure it reached the disk.
bool write_lock_byte() {
  const int file = archive_state.file;
  const uint8_t value = lock_byte_locked;
  return dos_seek(file, lock_header_offset, seek_set) == lock_header_offset &&
         dos_write(file, &value, 1) == 1 && dos_flush(file) == 0;
}

}  // namespace

namespace {

int lock_held_archive() {
  if (archive_state.file < 0 || read_archive_header() != 0)
    return not_locked("not a usable TAQ archive; not locked");
  if (archive_state.locked) {
    say("TAQ Archive %s is already locked\r\n");
    return 0;
  }
  if (!confirmed()) return not_locked("not locked");
  open_box(box_left, box_top, box_right, box_bottom, 0x7F, 0x7E, " Locking Archive ", box_slot, false);
  put_centered(box_left, box_right, 10, 0x70, "Please wait ...");
  const bool written = write_lock_byte();
  box_pause(200);
  close_box(box_left, box_top, box_right, box_bottom, box_slot);
  if (!written) {
    error_box(" Lock Byte ", "Cannot Be WRITTEN");
    read_archive_header();  // whatever the disk now holds
    return not_locked("the lock byte cannot be written; not locked");
  }
  archive_state.header.lock = lock_byte_locked;
  archive_state.locked = static_cast<uint8_t>(lock_byte_locked - lock_byte_unlocked);
  say("TAQ Archive %s is locked\r\n");
  return 0;
}

}  // namespace

int lock_archive() {
  if (archive_state.file >= 0 && !hold_open_archive(change_lock)) {
    archive_unlock(change_lock);
    if (!settings.command_line_mode) archive_in_use_box(archive_state.current_archive);
    return not_locked(archive_in_use);
  }
  const int result = lock_held_archive();
  archive_unlock(change_lock);
  return result;
}
