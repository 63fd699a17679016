// Multi-volume archives: the volume writer that splits the coded output at the size
// limit and starts the next volume file, the names of the volumes, and the reading side
// that follows a split file across volumes, searches for the volume where a file starts
// and passes over split files, with the two reading modes and the volume size menu.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ops/run_options.h"

constexpr int volume_path_size = 80;          // DOS paths: 79 characters and a NUL
constexpr int32_t volume_auto_reserve = 2048;  // Auto: bytes left free on the volume's drive
constexpr uint32_t volume_counter_stop = 999;  // after the name with extension 998: no more files
constexpr int volume_last_number = 999;        // extensions end at "999"; there is no 4-digit one

// Which neighbour open_adjacent_volume opens.
enum volume_direction : int { volume_next = 0, volume_previous = 1, volume_first = 2 };

// The reading modes of the " Question " menu.
enum volume_read_mode : int { volume_mode_inserted = 0, volume_mode_all = 1 };

// ---- Writing.

// The volume writer of the one add that runs at a time.
struct volume_writer_record {
  bool active = false;      // coded output goes through write_volumed
  uint8_t volume_index = 0;  // the run's volume size (1 auto, 2..10 fixed)
  bool assume_yes = false;   // no "Create Next Volume ?" (the y switch, or "All" answered)
  uint32_t limit = 0;       // bytes a volume may hold after its 12-byte header
  uint32_t counter = 0;     // number of the next volume: 0 is X00, 100 is 100
  char first_path[volume_path_size] = {};  // the archive path: the first volume
  int* output_slot = nullptr;   // the add operation's output handle, moved to each new volume
  engine_stream* stream = nullptr;  // the stream whose coded_write hook is ours
  std::vector<std::string> created;  // DOS paths of the volumes after the first made by this add
};
extern volume_writer_record volume_writer;

// Free space of a drive (0 = A:), in bytes. dos_free_space, or a test's stand-in.
extern uint32_t (*volume_free_space)(int drive);

// `volume_index` 1 (Auto): measures the free space of the path's drive (the letter before ":\",
// else the current drive), stores free space less 2048 as the limit and returns true
// when that is below 2048 (fewer than 4096 bytes free). Other indexes: false.
bool auto_volume_size(const char* archive_path, uint8_t volume_index);

// Starts the writer for an add whose first volume `archive_path` is open in
// *output_slot, when the run's volume_index is not 0: counter and byte count 0, the
// limit from the size table (Auto: measured now) and the stream's coded_write hook.
// Does nothing for index 0. The writer keeps what it needs of `options` for the run.
void volume_writer_start(engine_stream& s, const char* archive_path, int* output_slot,
                         const run_options& options = options_from_settings());
// Removes the hook again (after the last flush of the add).
void volume_writer_stop();
// Stops the writer and forgets the last add's set (its counter and created volumes).
void volume_writer_reset();
// Deletes every volume after the first that this add created (a new archive that is
// abandoned after "Cancel" or a write fault goes as a whole).
void remove_created_volumes();
// Flushes to the disk every volume after the first that this add created (before a
// move deletes the files they hold). 0 ok, -1 when one of them could not be.
int sync_created_volumes();
// True when `handle` or `path` is a volume file this add made (the first one included).
bool is_created_volume(int handle);
bool is_created_volume(const char* path);

// Replaces the plain write of an output chunk. Writes what fits below the limit; when a
// chunk passes it, fills the volume exactly to the limit, completes the entry record as
// a split, starts the next volume (header, repeated record and name) and writes the
// rest there. 0 when written, 1 after a write failure was reported.
int write_volumed(engine_stream& s, const uint8_t* data, uint32_t count);

// Name of volume `counter` of the set whose first volume is `first_path`: its drive,
// directory and name with the extension X00..X99, then 100..999. False when the
// counter is past 999 or the result would not fit in a DOS path.
bool volume_file_name(const char* first_path, uint32_t counter, char* out /* volume_path_size */);

// ---- Reading.

// The neighbour of `current` in `direction`: next TAQ -> X00, X99 -> 100, else +1 with
// carry (X09 -> X10, 199 -> 200); previous the reverse; first the extension TAQ. False
// when there is none (before TAQ, after 999, an extension that names no volume).
bool adjacent_volume_name(const char* current, volume_direction direction, char* out /* volume_path_size */);

// Closes the input slot, opens the neighbour of the current archive for reading and
// checks its header; for next, also reads its first entry's record and name into the
// walk (the next-entry offset moves past it). 0 on success; else 1 after the error box
// " Unable to find TAQ Volume " with the name (the input slot is then closed).
int open_adjacent_volume(volume_direction direction);

// Searches backwards for the volume where the file `stored_name` (a prefix, compared in
// capitals) starts and leaves the walk on its entry there. 0 found, 1 not.
int find_entry_start(const char* stored_name);
// For a first or middle part just read: moves forward to the volume where that file
// ends and leaves the walk on the next whole or first-part entry there (or at the end
// of that volume). 0 when the walk can go on there, 1 when the run must end.
int skip_split_entry();

// Connects the stream's input_next hook for the entry the walk read last, so that a
// first or middle part is followed into the next volume while it is decoded (with the
// "Restarting from position" line). For an archive that is not volumed the hook is
// cleared. Call after the stream's channels are set for the entry.
void volume_reader_link(engine_stream& s);
// The entry loop passed over the entry just read (skipped, or its target failed): a
// first or middle part moves the walk on with skip_split_entry.
void volume_pass_over();
// True once after the walk was moved to another volume (a file followed or passed
// over): the walk's next-entry offset is already right there.
bool volume_moved_on();

// The " Question " menu: volume_mode_inserted, volume_mode_all, or -1 for Esc.
int volume_question();

// Test and extract of a volumed archive: the reading mode and the volume the run
// started from (the shell returns to it afterwards).
struct volume_run_record {
  bool volumed = false;     // the run works on a volumed archive
  int mode = volume_mode_inserted;
  char home[volume_path_size] = {};  // volume open when the run started
  int32_t home_position = -1;        // its read position then
  uint32_t home_next_offset = 0;     // the walk's next-entry offset then
  bool chain_broken = false;  // inserted files by masks: damage ended the volume's entries
};
extern volume_run_record volume_run;
void volume_run_reset();  // no volumed run (volume_prepare_run starts with it)

// Front ends: for a volumed open archive asks the question (false for Esc: the
// operation ends) and remembers the open volume. True at once for other archives.
bool volume_prepare_run();
// After the run: reopens the remembered volume at its position ("Archive " /
// " VANISHED ?? " when it is gone). Nothing for an archive that is not volumed.
void volume_finish_run();
// All-volumes mode: " Searching for %s" with the open volume and opens the first
// volume. 0 ok, 1 when it cannot be opened (the run ends).
int volume_open_first();

// Inserted-files mode. The command line: the entries of the open volume chosen by the
// masks, a file that began in an earlier volume searched back to its start, each file
// decoded to its end across volumes, the open volume restored after each search. The
// shell: each selected panel entry (or the cursor entry) in turn, as the command line
// does with its one volume. Calls `process` (open_target and decode_entry of the
// extract run) for each entry found; it returns false to stop the run. Returns true
// when the run was stopped; volume_run.chain_broken tells a damaged volume.
bool run_inserted_files(bool (*process)(const char* stored_name), const char* abort_message);

// The shell's volume size menu ("Volumes"): the 11 sizes, the current one highlighted;
// a choice sets settings.volume_index. Returns the choice or -1 (Esc); after a choice
// the shell repaints its status box's volume row.
int volume_menu();
