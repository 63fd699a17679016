// Chooses the files an add or move packs: which panel entries take part, the counting
// pass, the directory walk, the exception and self-exclusion tests, and the packing pass
// that hands each chosen file, opened, to the storing step.
#pragma once
#include <cstdint>
#include <string>

#include "ops/pack_source.h"
#include "ops/run_options.h"

// Counters and state of one add or move; reset by the add operation before counting.
struct selection_record {
  uint32_t files_found = 0;     // files the counting pass expects to pack
  uint16_t files_excepted = 0;  // files left out by the exception list
  uint32_t bytes_found = 0;     // bytes of the files found (for the final "Global %" bar)
  uint32_t largest[2] = {};     // sizes of the two largest files found that may be packed
                                // ahead (pack_ahead_file_limit), the largest first
  int abort_state = 0;          // 1 once an abort poll was answered "Cancel"
  bool updating = false;        // an existing archive is being rewritten (its replaced
                                // names are in update_archive.h's replaced_names)
};
extern selection_record selection;
void selection_reset();  // all counters 0, no abort, not updating

// The passes take the run's options (recursion, exceptions, which face started it); by
// default the settings as they are.

// Counting pass over the panel up to `last_index`: returns the files found.
uint32_t count_files(int32_t last_index, const run_options& options = options_from_settings());
// Walks "PREFIX\PATTERN" (e.g. "SUB\*.*", "DOCS\*.TXT"): counts when `counting`, else
// packs through `store`. `from` is the search that met PREFIX's last directory, when
// the walk came down to it (nothing: PREFIX is resolved from its path). Returns 0 when
// its path buffer cannot be had, else 1.
int walk(const char* walk_text, bool counting, store_step store = nullptr,
         const run_options& options = options_from_settings(), const dos_find_data* from = nullptr);
// True when exceptions are on and the name's extension is on the exception list.
bool is_excepted(const char* name, const run_options& options = options_from_settings());
// Writes the "Building list : " line when `final`, or at every 345th file found.
void show_list_line(bool final);
// Packing pass over the panel up to `last_index`; stops when the operation is aborted.
void pack_selection(int32_t last_index, store_step store, const run_options& options = options_from_settings());

