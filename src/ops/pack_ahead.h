// Packing ahead on worker threads: files already chosen are compressed into entry
// images in memory while the packing pass chooses the next, and appended to the
// archive in the order chosen.
//
// This thread draws each file's lines from the worker's progress points as the
// one-thread run draws them.
//
// An entry's image does not depend on where it lands in the archive (the header holds
// no offset; a file that is not split has continuation 0), so the archive is the one a
// single thread writes. Whatever uses the screen while files are ahead (a box, a
// question, a line of the pass) first lets every file ahead be written and shown.
// Volumes, the comment and files above a size limit take the storing step here.
// Small files the walk meets (and an update's small replaced files) are opened and read
// by their worker; larger ones are read by their worker a piece at a time through a
// handle of their own, their images kept in memory only up to a cap and the rest in a
// file without a name beside the archive. An update's copies of old entries, and its
// checks of each stored entry, are steps made in their turn among the files ahead.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ops/pack_source.h"
#include "ops/run_options.h"

// What the add does once an entry is in the archive: count it and, in move mode, note
// the file for deletion (`name` its disk name, `stays` as in pack_source).
using stored_step = void (*)(const char* name, bool stays);

// Files up to this size are packed ahead, each on one worker; larger ones are left to
// the storing step, which parses one file on every core.
constexpr uint32_t pack_ahead_file_limit = 64u << 20;

// Starts workers for the packing pass that appends to `output` (the archive or the
// update's temporary file, named `output_path`, beside which images too large for
// memory are spilled), when more than one thread is allowed and the run writes
// no volumes. The program's stream must be linked for the run (level, password).
// `abort_state` is the run's: a stop confirmed while a file ahead is shown sets it, and
// once it is set the files chosen after that one are dropped. `largest` are the sizes of
// the run's two largest files, as counted: those of them large enough are parsed on
// several cores each, since one of them on a single worker would be the run's tail.
void pack_ahead_start(int output, const char* output_path, const run_options& options, const uint32_t (&largest)[2],
                      stored_step stored, int* abort_state);
// Starts the workers before the counting pass (when pack_ahead_start would), so that
// the files it finds are packed while it goes on; pack_ahead_start then ends that.
// `output_path` is the archive's name, beside which images too large for memory are spilled.
void pack_ahead_start_counting(const char* output_path, const run_options& options);
// A file the counting pass found and will count (`stored_path` its stored and disk
// name): packed now, while there is room, for the packing pass to take when it meets the
// very same file. A file it never meets is not written.
void pack_ahead_foresee(const dos_find_data& found, const std::string& stored_path);
// Takes the open file for packing ahead: false when it must be stored here, now (no
// workers, above pack_ahead_file_limit, it changed while read, or no second handle or
// unnamed file could be had). A full budget or queue first waits for the files ahead.
// `name` is its disk name; `size` its length at opening.
bool pack_ahead_take(const pack_source& source, const std::string& name, uint32_t size);
// Takes a file the walk met, before it is opened, for packing ahead: its worker opens
// and reads it in the directory the walk's search holds. False when it must be opened
// and stored here, now (no workers, not a small file, one of the run's own files).
// `stored_path` is its stored and disk name; `store` is the storing step that takes
// the file over in its turn, when the worker cannot open or read it as it was found.
bool pack_ahead_take_found(const dos_find_data& found, const std::string& stored_path, store_step store);
// Takes a small file located by its path (an update's replaced file), before it is
// opened, for packing ahead under the bare name `name`: its worker opens and reads it.
// False when it must be stored in its turn (no workers, not a small file, one of the
// run's own files). `redo_here` is made in its turn instead of its entry when the
// worker cannot open or read it as it was located.
bool pack_ahead_take_located(const dos_located_file& file, const std::string& name, std::function<void()> redo_here);
// Makes a report of the pass (a box, the log, a line on standard error) in its turn:
// once every file ahead now has been written and shown, without waiting for them here.
// Made at once when nothing is ahead.
void pack_ahead_in_turn(std::function<void()> report);
// A step of the run that writes into the output or shows a line (an update's copy of an
// old entry, or its judgement of a stored one) made in its turn, as a report is: at once
// when nothing is ahead; otherwise finished files ahead are written first, a full queue
// waits, and the step is made once every file ahead of it is in. Dropped once the run
// ended (pack_ahead_ended).
void pack_ahead_step(std::function<void()> step);
// Writes and shows every file and step ahead now, keeping the workers.
void pack_ahead_catch_up();
// True once the run stopped (a stop confirmed while a file ahead was shown) or failed
// (pack_ahead_end) with files ahead: what was ahead then was dropped, and so is what is
// taken after. Cleared by pack_ahead_start.
bool pack_ahead_ended();
// True while workers take files (started, and the run not ended).
bool pack_ahead_running();
// Drops every file and step ahead and ends the workers, from a step too: the run failed.
// Nothing when no workers run.
void pack_ahead_end();
// Writes and shows every file still ahead, then ends the workers (the run's end: what
// pack_ahead_ended said is forgotten).
void pack_ahead_finish();
// Drops every file still ahead without writing it (the run ends on a fault).
void pack_ahead_abandon();
