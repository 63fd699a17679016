// The add and move operations: the shell's dialog, the progress screen, the run that
// creates an archive and packs the chosen files into it, and its summary.
#pragma once
#include <cstdint>

#include "archive/archive_replace.h"
#include "ops/run_options.h"
#include "ops/select_files.h"

constexpr int add_path_size = 80;  // DOS paths: 79 characters and a NUL

// State of the one add or move that runs at a time.
struct add_state_record {
  run_options options;         // what this run was asked to do (copied by its front end)
  bool move_flag = false;      // the m command, F6 or the menu's move entry asked for a move
  bool creating = false;       // a new archive is being written (not an update)
  bool archive_removed = false;  // the new archive was given up ("Cancel", a write fault, nothing packed)
  int output = -1;             // the output slot: handle of the archive being written
  char archive[add_path_size] = {};  // the archive's path, upper case
  uint32_t start_ticks = 0;    // BIOS ticks when the run started
  // A new archive is written into this temporary file beside its name and takes the
  // name only when complete (volume sets are written in place).
  archive_replacement fresh;
  bool replace_empty = false;  // an empty file (locked by this run) has the name and goes
  uint32_t files_stored = 0;   // files stored by the run (the comment not counted)
  uint32_t files_empty = 0;    // empty files left out
};
extern add_state_record add_state;
void add_state_reset();

// Move mode of the running add: its options' move_files (the move flag, the switch or
// the dialog's check box, as its front end found them).
bool move_mode();

// Front ends. On the command line they take settings.target_archive and run at once; in
// the shell add_dialog asks for the archive name first, and `accepted` (add_path_size
// bytes, when given) receives the name the dialog accepted, or "" when it was
// cancelled. Both copy the settings into the run's options and return run_add's
// result, or 0 when nothing ran (cancelled, archive view, nothing to do).
int add_dialog(char* accepted = nullptr);
int move_dialog(char* accepted = nullptr);  // add_dialog with the move flag set for its length

// The proposed archive name of the shell's dialog ("WORK.taq", "ALLFILES.taq"), or ""
// when the cursor is on ".." with nothing selected. `out` holds add_path_size bytes.
void propose_archive_name(char* out);

// The operation: decides new or existing, refuses what cannot be served, counts, writes
// the header, packs, deletes moved files and reports. 1 when the sequence ran, 0 when it
// stopped before packing (refusal, creation failure, nothing to do).
// `options` become the run's own (add_state.options); by default the settings as they are.
int run_add(const char* archive_path, int32_t last_index, const run_options& options = options_from_settings());

// Stores the open file as the next entry (nothing for an empty file or one of 4 GiB or
// more), then deletes it in move mode unless the source says the file stays.
void store_file(const pack_source& source);

// Writes the header of the new archive add_state.output holds and, when the run's
// options ask for a comment and the comment file can be had, the comment entry behind
// it with the header's comment flag set (the comment file stays on disk in move mode).
// `add_state.archive` becomes the current archive name. Returns write_header's result.
int write_new_archive_header();

// Writes the 12-byte header of a new archive at its start; `commented` sets byte 6.
// 0 ok, 1 when the write fell short (reported; the operation goes on).
int write_header(bool commented);
