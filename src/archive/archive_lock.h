// Holding an archive against other taq runs: an exclusive advisory lock on the archive
// file for the whole of a change, taken on the file its name still refers to.
#pragma once

// How long a change waits for another run's lock before it gives up.
constexpr int archive_lock_wait_ms = 5000;
// The refusal's reason, after the archive's path: "taq: <archive>: in use by another taq run".
constexpr const char* archive_in_use = "in use by another taq run";

// The lock of one run. The handle is its own (never the input slot, which a change
// closes and reopens): the lock lasts until archive_unlock closes it.
struct archive_lock {
  int handle = -1;  // DOS handle holding the lock; -1 when none is held
};

enum archive_lock_result : int {
  archive_locked = 0,   // held, on the file the name refers to now
  archive_busy = 1,     // another run held it for the whole wait
  archive_missing = 2,  // nothing (or no regular file) has the name
};

// Locks the archive at DOS path `path`. After the lock is had the name must still
// refer to the locked file (another run may have replaced or removed it meanwhile);
// when it does not, the lock is taken again on what the name holds now.
archive_lock_result archive_lock_take(archive_lock& lock, const char* path, int wait_ms = archive_lock_wait_ms);
// Releases the lock (closes its handle). Nothing when none is held.
void archive_unlock(archive_lock& lock);
// True when the lock is held on the very file `handle` has open.
bool archive_lock_covers(const archive_lock& lock, int handle);

// Locks the open archive (the catalogue's input slot and current_archive). When another
// run replaced it while this one waited, the archive now under the name is opened in
// its place. False when the lock could not be had on an archive of that name.
bool hold_open_archive(archive_lock& lock);

// The shell's word for the refusal: an error box naming the archive. Nothing changed.
void archive_in_use_box(const char* path);

// The lock of the running change (add, delete or lock command), held until it ends.
extern archive_lock change_lock;
