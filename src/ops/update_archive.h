// Updating an existing archive: every old entry is copied unchanged or replaced by a
// fresh copy of its file into a temporary file beside the archive, new files are then
// appended by the packing pass, and the temporary file takes the archive's name in one
// atomic rename. Until that rename the old archive is never touched.
//
// The add operation drives it:
//   update_begin()                         at the start of every add
//   rewrite_archive(path, last, store, options, start_ahead)
//                                          after the refusals and the counting pass; the
//                                          replaced files may be packed ahead on workers
//   ... packing pass into update_output() while update.may_add ...
//   finish_update()                        at the summary (or abandon_update on a fatal error)
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_replace.h"
#include "ops/pack_source.h"
#include "ops/run_options.h"

// ---- The replaced-name list: the upper-case names of the entries an update has already
// rewritten from disk, so the packing pass does not store them a second time. Keyed by
// the CRC-32 of the name in an open-addressing table (constant-time lookup, so large
// updates stay linear); a CRC-32 hit is confirmed on the name itself, so a new file
// whose name merely shares a CRC-32 with a replaced one is never left out.
struct replaced_name {
  uint32_t crc = 0;     // CRC-32 of the upper-case name
  uint32_t offset = 0;  // where its bytes start in replaced_name_set::text
  uint32_t length = 0;  // its length (at most 79)
};

struct replaced_name_set {
  std::unique_ptr<uint32_t[]> slots;       // 0 empty, else 1 + index into names
  uint32_t slot_count = 0;                 // a power of two, 0 before the first name
  std::unique_ptr<replaced_name[]> names;  // in the order they were added
  uint32_t count = 0;                      // names held
  uint32_t name_capacity = 0;
  std::unique_ptr<char[]> text;  // the names' bytes, back to back, no NULs
  uint32_t text_used = 0;
  uint32_t text_capacity = 0;
  // Tests: the set cannot grow beyond this many names, as if memory had run out (0: no limit).
  uint32_t limit = 0;
};
// The one list of the running add (empty when the archive is new).
extern replaced_name_set replaced_names;

// The CRC-32 of `name` in capitals (its length without the terminator), computed apart
// from any running file checksum.
uint32_t replaced_name_crc(const char* name);
// Adds `name` (compared in capitals). 0, or -1 when the set cannot grow (it is unchanged).
int replaced_names_add(replaced_name_set& set, const char* name);
// True when `name` (compared in capitals) was added.
bool replaced_names_holds(const replaced_name_set& set, const char* name);
inline bool replaced_names_empty(const replaced_name_set& set) { return set.count == 0; }
// Empties the set and releases its memory (the test limit stays).
void replaced_names_clear(replaced_name_set& set);

// ---- The update of the running add.
enum update_phase : uint8_t {
  update_idle = 0,       // not updating (a new archive, or before the rewrite)
  update_rewriting = 1,  // old entries going into the temporary file; old archive intact
  update_appending = 2,  // rewrite done: new files go into the temporary file
  update_finished = 3,   // the temporary file has taken the archive's name
  update_failed = 4,     // given up: temporary file removed, old archive as it was
};

struct update_record {
  bool updating = false;  // the updating flag: an existing archive is being rewritten
  bool may_add = true;    // new files may be added; cleared when the name list cannot grow
  update_phase phase = update_idle;
  archive_replacement temporary;  // the temporary file beside the archive: the output slot
  bool output_failed = false;     // a write to the temporary file failed: it never takes the name
  uint32_t copied = 0;            // entries carried over unchanged
  uint32_t replaced = 0;          // entries rewritten from disk
  const char* reason = "";        // failed: why, in one line for standard error
  // Move mode: files stored into the temporary file, deleted from disk only once it has
  // taken the archive's name, so a failed update never loses a moved file.
  std::vector<std::string> deferred_moves;
};
extern update_record update;

// Start of every add: not updating, the name list empty, new files allowed.
void update_begin();
// Handle of the temporary file while rewriting or appending, else -1.
inline int update_output() { return update.temporary.output; }

// True when stored name `name` corresponds to a chosen panel entry of 0..last_index:
// the selected entries, or the cursor entry when nothing is selected. Its NAME.EXT
// (with a backslash for a directory) must begin the name, both in capitals; on the
// command line the name must also fit the file argument's directory and masks. A
// chosen panel file whose NAME.EXT is the whole name loses its selection mark (the
// bit only; the counts stay, so the packing pass keeps going by marks).
bool entry_is_chosen(const char* name, int32_t last_index);

// The copy-and-replace pass over the open archive (archive_state), whose path is
// `archive_path`: the header and every entry go into the temporary file, copied as
// they are or, when their file exists under the panel's directory, the entry is chosen
// and new files may still be added, stored again through `store` (which takes the
// names from the source it is handed and writes to update_output()). Returns 0 with the
// temporary file complete so far and open for appending (phase update_appending; the
// archive is closed, not yet replaced), 1 when the update failed (phase update_failed:
// the temporary file is gone and the old archive untouched).
// `options` are the running add's (by default the settings as they are): whether a
// password is in force decides the refusal of a protected or newly protected archive.
// `start_ahead`, when given, starts packing ahead into the temporary file once it holds
// the header: replaced files are then packed on the workers while the old entries are
// copied, each entry landing in the archive's order. `stop_state`, when given, is the
// run's stop: set in the middle of a replaced file, it ends the update (the entry would
// hold only part of the file).
int rewrite_archive(const char* archive_path, int32_t last_index, store_step store,
                    const run_options& options = options_from_settings(), void (*start_ahead)() = nullptr,
                    const int* stop_state = nullptr);

// Move mode: `name` (the stored name, a path relative to the current directory) is to
// be deleted once the new archive is in place.
void update_defer_move(const char* name);

// Marks the temporary file as damaged (a write into it failed): it will not take the
// archive's name.
void update_output_failed();
// Puts the new archive in place of the old one: the temporary file is checked (its
// chain of entries must reach exactly its end), flushed and renamed over the archive.
// 0 done (phase update_finished; the deferred moves are then in update.deferred_moves
// for the caller to delete); 1 when it could not be (error box, failure noted, temporary
// file removed, old archive as it was, moved files still on disk). Nothing (0) when not
// updating. Clears the name list and the updating flag either way.
int finish_update();
// Removes the temporary file and leaves the old archive as it was (a fatal write error,
// or an update given up by its caller). Nothing when not updating.
void abandon_update();
