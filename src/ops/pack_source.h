// The file the packing pass hands to the storing step (open, dated and named, so the
// storing step needs nothing else to make an entry of it), the hand-over itself, the
// test that keeps an add from packing its own output, and the reports of a file that
// cannot be packed.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos_files.h"

struct pack_source {
  int handle = -1;                // open for reading; whoever opened it closes it afterwards
  uint16_t date = 0;              // DOS packed date (from the open file or the directory entry)
  uint16_t time = 0;              // DOS packed time
  const char* stored_path = "";   // stored name with its directories ("SUB\A.TXT"), "" for a bare name
  const char* bare_name = "";     // the file's own name ("A.TXT"), shown while it is packed
  bool stays = false;             // never deleted by move mode (the comment file)
};

// The name the file goes by on disk, relative to the current directory.
inline const char* disk_name(const pack_source& source) {
  return source.stored_path[0] ? source.stored_path : source.bare_name;
}

// The storing step (the add operation's store_file).
using store_step = void (*)(const pack_source& source);

// The files the running add itself reads or writes (besides the archive it holds
// locked, archive_lock.h), set by the add for its run.
struct own_files_record {
  const int* output_slot = nullptr;                 // the add's output slot
  bool (*volume)(int handle) = nullptr;             // a volume file this add made
  bool (*volume_at)(const char* path) = nullptr;    // the same, by path
};
extern own_files_record own_files;

// False for the names of the program's temporary files (is_temporary_name).
bool may_pack(const char* bare_name);
// True when `handle` (a file opened for packing) or `path` is one of the files the run
// itself reads or writes: the archive being updated (the held lock's file), the file in
// the output slot, the volumes made so far. Compared as host files, not by name, so a
// file merely named like the archive elsewhere in the tree is packed.
bool is_own_file(int handle);
bool is_own_file(const char* path);
// The same for a file a directory search reported at `path`.
bool is_own_file(const dos_find_data& found, const char* path);

// A file that cannot be packed: error box with `line1` and the name, the log line (which
// counts the error) and the same on standard error.
void report_file_error(const char* line1, const char* name, const std::string& log_text);
// The report of a file whose entry holds less or other than the file now is.
void report_changed_while_packing(const char* name);
// The end of the packing pass's turn for a file it opened: `source.handle` is the open's
// result (a failed open is reported under the stored name); the file is dated as opened
// and handed to `store` unless it is one of the run's own files, then closed.
void store_opened(pack_source source, store_step store);
