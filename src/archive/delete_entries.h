// Deleting entries from the open archive: the kept entries are copied byte for byte
// into a new archive beside it, which then takes its place; an archive left without
// entries is removed.
#pragma once
#include <cstdint>

// What chooses the entries. In the shell: the chosen panel entries (the selected ones,
// or the cursor entry when none is selected) of the archive view at panel.archive_path.
// On the command line: the directory and masks of the file argument.
struct delete_choice {
  bool command_line = false;
  const char* dir_filter = "";  // "" for the top level, else "DOCS\" (upper case)
  const char* name_mask = "*";
  const char* ext_mask = "*";
  // When given (80 bytes), the delete writes the archive's path there, in capitals.
  char* target_archive = nullptr;
};

// What the last delete_entries did, for the front end and the exit status.
struct delete_report {
  bool refused = false;      // nothing was tried: locked, volume, no temporary file...
  bool failed = false;       // tried and given up: the archive is as it was
  bool emptied = false;      // every entry went: the archive file was removed
  uint32_t deleted = 0;      // entries deleted
  uint32_t unpacked = 0;     // sum of their unpacked sizes
  uint32_t packed = 0;       // sum of their packed bytes (entry length - 20 - n)
  const char* reason = "";   // refused or failed: why, in one line for standard error
};
extern delete_report last_delete;

// Removes the chosen entries from the open archive (archive_state). Returns 0 when
// refused before any work or when the archive became empty (walk_state.abort_state 3,
// the archive closed and gone), 1 otherwise (abort_state 1 when it failed or the user
// stopped; the archive is then unchanged). On success the new archive is open again and
// the walk totals no longer count the deleted entries.
int delete_entries(const delete_choice& choice);

// True when stored name `stored` belongs to panel entry `index` of the archive view
// whose directory is `archive_path`: a directory entry takes every name below it, a
// file entry the names it stands for (its name and extension as the view made them).
bool entry_chosen_for_delete(const char* stored, const char* archive_path, int32_t index);
