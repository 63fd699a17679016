// Writes a new archive beside the old one and moves it into place with one rename.
#include "archive/archive_replace.h"

#include <cerrno>
#include <cstring>

#include "archive/catalogue.h"
#include "engine/format.h"
#include "platform/dos_files.h"
#include "platform/file_modes.h"

int replace_begin(archive_replacement& r, const char* archive_path) {
  r = archive_replacement{};
  const size_t length = std::strlen(archive_path);
  if (length >= replace_path_size) return -1;
  std::memcpy(r.archive, archive_path, length + 1);
  r.output = dos_create_temp(r.archive, r.temporary);
  if (r.output < 0) {
    r.temporary[0] = '\0';
    return -1;
  }
  // Before the first byte goes in, so an archive only its owner may read is never
  // copied into a file others may read.
  if (dos_exists(r.archive) && dos_copy_permissions(r.archive, r.temporary) != 0) {
    replace_abandon(r);
    return -1;
  }
  return 0;
}

int replace_commit(archive_replacement& r) {
  if (r.output < 0) return -1;
  const bool flushed = dos_flush(r.output) == 0;
  const bool closed = dos_close(r.output) == 0;
  r.output = -1;
  // rename(2) replaces the archive in one step: no moment without an archive.
  if (!flushed || !closed || dos_rename(r.temporary, r.archive) != 0) {
    replace_abandon(r);
    return -1;
  }
  dos_sync_dir(r.archive);  // the rename itself must survive a crash too
  r.temporary[0] = '\0';    // it is the archive now: nothing left to remove
  return 0;
}

int replace_commit_new(archive_replacement& r) {
  if (r.output < 0) return -1;
  const bool moded = dos_give_new_file_mode(r.output) == 0;
  const bool flushed = dos_flush(r.output) == 0;
  const bool closed = dos_close(r.output) == 0;
  r.output = -1;
  if (!moded || !flushed || !closed || dos_rename_new(r.temporary, r.archive) != 0) {
    const int error = errno;
    replace_abandon(r);
    errno = error;
    return -1;
  }
  dos_sync_dir(r.archive);
  r.temporary[0] = '\0';
  return 0;
}

void replace_abandon(archive_replacement& r) {
  if (r.output >= 0) dos_close(r.output);
  r.output = -1;
  if (r.temporary[0]) dos_delete(r.temporary);
  r.temporary[0] = '\0';
}

copy_result copy_bytes(int from, int to, uint32_t count, uint8_t* buffer, uint32_t piece) {
  while (count > 0) {
    const int32_t got = dos_read(from, buffer, count < piece ? count : piece);
    if (got <= 0) return archive_ends;
    if (dos_write(to, buffer, static_cast<uint32_t>(got)) != got) return write_short;
    count -= static_cast<uint32_t>(got);
  }
  return copied;
}

copy_result copy_walked_entry(int output, uint8_t* buffer, uint32_t piece) {
  const int input = archive_state.file;
  if (dos_seek(input, static_cast<int32_t>(walk_state.entry_position), seek_set) < 0) return archive_ends;
  return copy_bytes(input, output, walk_state.entry.entry_length, buffer, piece);
}

bool copy_archive_header(int output, uint8_t* buffer, uint32_t piece) {
  const int input = archive_state.file;
  if (dos_seek(input, 0, seek_set) != 0) return false;
  return copy_bytes(input, output, archive_header_size, buffer, piece) == copied && seek_next_entry() == 0;
}
