// Replacing an archive safely: a new archive is written into a temporary file beside
// the old one and then takes the old one's name in one atomic step, so the archive's
// name always holds either the complete old archive or the complete new one.
//
// Use: replace_begin, write the new archive to `output`, then replace_commit (or
// replace_abandon on any failure). Both leave `output` closed and the temporary file
// gone; only a successful commit changes the archive. Entries that stay as they are
// go across with the copy helpers below.
#pragma once
#include <cstdint>

constexpr int replace_path_size = 80;  // DOS paths: 79 characters and a NUL

struct archive_replacement {
  char archive[replace_path_size] = {};    // DOS path of the archive to replace
  char temporary[replace_path_size] = {};  // DOS path of the temporary file beside it
  int output = -1;  // the output slot: handle of the temporary file, -1 when closed
};

// Creates the temporary file as the output slot: a new file of a unique name in the
// archive's directory (dos_create_temp: exclusive, never through a link, private),
// given the archive's permission bits before anything is written to it. 0 ok; -1 when
// it cannot be created or given those bits (nothing is then left behind).
int replace_begin(archive_replacement& r, const char* archive_path);

// Flushes the temporary file to the disk, closes it, renames it over the archive and
// flushes the directory. 0 ok. -1 when the flush, close or rename failed: the temporary
// file is then removed and the archive is as it was.
int replace_commit(archive_replacement& r);

// A new archive: the temporary file becomes a file of the usual mode, is flushed,
// closed and renamed to the archive's name only while nothing has that name, and the
// directory is flushed. 0 ok; -1 when the name was taken meanwhile (errno EEXIST:
// another run made it) or a step failed; the temporary file is then removed.
int replace_commit_new(archive_replacement& r);

// Closes and deletes the temporary file; the archive is untouched.
void replace_abandon(archive_replacement& r);

// ---- Carrying stored bytes over unchanged.

enum copy_result { copied = 0, archive_ends = 1, write_short = 2 };

// Copies `count` bytes from the current position of `from` to `to` through `buffer`,
// at most `piece` bytes (no more than the buffer holds) per read.
copy_result copy_bytes(int from, int to, uint32_t count, uint8_t* buffer, uint32_t piece);

// The entry the catalogue walk read last, record, name and packed data, exactly as it
// stands in the open archive, onto `output`.
copy_result copy_walked_entry(int output, uint8_t* buffer, uint32_t piece);

// The open archive's header, unchanged, onto `output`; the walk then stands before the
// first entry. False when the header cannot be read or written or the walk cannot start.
bool copy_archive_header(int output, uint8_t* buffer, uint32_t piece);
