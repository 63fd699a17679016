// Replacing an archive safely: a new archive is written into a temporary file beside
// the old one and then takes the old one's name in one atomic step, so the archive's
// name always holds either the complete old archive or the complete new one.
//
// Use: replace_begin, write the new archive to `output`, then replace_commit (or
// replace_abandon on any failure). Both leave `output` closed and the temporary file
// gone; only a successful commit changes the archive.
#pragma once

constexpr const char* replace_temporary_name = "TAQ_1890.)1(";
constexpr int replace_path_size = 80;  // DOS paths: 79 characters and a NUL

struct archive_replacement {
  char archive[replace_path_size] = {};    // DOS path of the archive to replace
  char temporary[replace_path_size] = {};  // DOS path of the temporary file beside it
  int output = -1;  // the output slot: handle of the temporary file, -1 when closed
};

// The temporary file's path for `archive_path`: its drive and directory (the current
// directory when it has neither) followed by replace_temporary_name. 0, or -1 when the
// result would be longer than 79 characters.
int replace_temporary_path(const char* archive_path, char* out);

// Creates (or truncates) the temporary file as the output slot and gives it the
// archive's permission bits before anything is written to it. 0 ok; -1 when it cannot
// be created or given those bits (nothing is then left behind).
int replace_begin(archive_replacement& r, const char* archive_path);

// Flushes the temporary file to the disk, closes it, renames it over the archive and
// flushes the directory. 0 ok. -1 when the flush, close or rename failed: the temporary
// file is then removed and the archive is as it was.
int replace_commit(archive_replacement& r);

// Closes and deletes the temporary file; the archive is untouched.
void replace_abandon(archive_replacement& r);
