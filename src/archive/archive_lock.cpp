// Takes and releases the advisory lock that keeps two taq runs from changing one archive at once.
#include "archive/archive_lock.h"

#include <cstring>

#include "archive/catalogue.h"

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "screen/boxes.h"

archive_lock change_lock;

void archive_in_use_box(const char* path) { error_box(path, "In use by another taq run"); }

archive_lock_result archive_lock_take(archive_lock& lock, const char* path, int wait_ms) {
  archive_unlock(lock);
  const uint32_t start = bios_ticks();
  // 18.2 ticks a second; the first try always runs.
  const auto left_ms = [&] {
    const int64_t spent = static_cast<int64_t>(bios_ticks() - start) * 1000 / 18;
    return spent >= wait_ms ? 0 : static_cast<int>(wait_ms - spent);
  };
  for (;;) {
    const int handle = dos_open(path, open_read);
    if (handle < 0) return archive_missing;
    if (dos_lock(handle, left_ms()) != 0) {
      dos_close(handle);
      return archive_busy;
    }
    // The run that held it may have put a new archive under the name, or removed it.
    if (dos_same_file(handle, path)) {
      lock.handle = handle;
      return archive_locked;
    }
    dos_close(handle);
    if (left_ms() == 0) return archive_busy;  // replaced again and again: still in use
  }
}

void archive_unlock(archive_lock& lock) {
  if (lock.handle >= 0) dos_close(lock.handle);
  lock.handle = -1;
}

bool archive_lock_covers(const archive_lock& lock, int handle) {
  return lock.handle >= 0 && handle >= 0 && dos_same_open_file(lock.handle, handle);
}

bool hold_open_archive(archive_lock& lock) {
  if (archive_lock_take(lock, archive_state.current_archive) != archive_locked) return false;
  if (archive_lock_covers(lock, archive_state.file)) return true;
  char path[catalogue_name_size];
  std::memcpy(path, archive_state.current_archive, sizeof path);
  return open_archive(path) == 1 && archive_lock_covers(lock, archive_state.file);
}
