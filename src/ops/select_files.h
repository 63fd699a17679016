// Chooses the files an add or move packs: which panel entries take part, the counting
// pass, the directory walk, the exception and self-exclusion tests, and the packing pass
// that hands each chosen file, opened, to the storing step.
#pragma once
#include <cstdint>
#include <string>

// Counters and state of one add or move; reset by the add operation before counting.
struct selection_record {
  uint32_t files_found = 0;     // files the counting pass expects to pack
  uint16_t files_excepted = 0;  // files left out by the exception list
  uint32_t bytes_found = 0;     // bytes of the files found (for the final "Global %" bar)
  int abort_state = 0;          // 1 once an abort poll was answered "Cancel"
  bool updating = false;        // an existing archive is being rewritten (its replaced
                                // names are in update_archive.h's replaced_names)
  const int* output_slot = nullptr;  // the add's output slot: the file being written is never packed
};
extern selection_record selection;
void selection_reset();  // all counters 0, no abort, not updating

// The file the packing pass has opened for the storing step.
struct pack_source {
  int handle = -1;    // open for reading; the packing pass closes it afterwards
  uint16_t date = 0;  // DOS packed date (from the open file or the directory entry)
  uint16_t time = 0;  // DOS packed time
};
// The storing step (the add operation's store_file); it reads the stored name from the
// progress record's stored path and bare name.
using store_step = void (*)(const pack_source& source);

// Counting pass over the panel up to `last_index`: returns the files found.
uint32_t count_files(int32_t last_index);
// Walks "PREFIX\PATTERN" (e.g. "SUB\*.*", "DOCS\*.TXT"): counts when `counting`, else
// packs through `store`. Returns 0 when its path buffer cannot be had, else 1.
int walk(const char* walk_text, bool counting, store_step store = nullptr);
// True when exceptions are on and the name's extension is on the exception list.
bool is_excepted(const char* name);
// False for the names of the program's temporary files (is_temporary_name).
bool may_pack(const char* bare_name);
// True when `handle` (a file opened for packing) or `path` is one of the files the run
// itself reads or writes: the archive being updated (the held lock's file), the file in
// the output slot, the volumes made so far. Compared as host files, not by name, so a
// file merely named like the archive elsewhere in the tree is packed.
bool is_own_file(int handle);
bool is_own_file(const char* path);
// Writes the "Building list : " line when `final`, or at every 345th file found.
void show_list_line(bool final);
// Packing pass over the panel up to `last_index`; stops when the operation is aborted.
void pack_selection(int32_t last_index, store_step store);

// A file that cannot be packed: error box with `line1` and the name, the log line (which
// counts the error) and the same on standard error.
void report_file_error(const char* line1, const char* name, const std::string& log_text);

