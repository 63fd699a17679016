// Progress lines of a running add, test or extract, the run's summary figures, the
// error counter and the error log file "zev_.log".
//
// Who sets what (the add side and the extract side both follow this):
// - At the start of an operation: progress_reset() (error counter, total packed bytes,
//   file counters, names and flags back to zero; the spinner keeps its place).
// - Before each file or entry: progress.unpacked_size, progress.stored_path and
//   progress.bare_name (both "" when unused), then stream_reset on the engine stream.
// - The engine's progress hook (engine_link.h connects it) calls show_progress(0, kind)
//   after every chunk; the add operation calls show_progress(1, progress_add) once per
//   file after raising progress.files_processed; test and extract call
//   show_progress(0, kind) once before each entry is decoded.
// - The progress screen itself (the " Compressing ", " Testing " or " Extracting " box
//   with the work window and the " Active " and " Total " boxes) is opened by
//   open_progress_screen in ops/progress_screen.h, shared by add, test and extract.
#pragma once
#include <cstdint>

#include "engine/engine.h"

constexpr int progress_name_size = 80;  // DOS path buffers: 79 characters and a NUL

// What the progress lines read, and the figures they keep. One process-wide instance.
struct progress_record {
  uint32_t unpacked_size = 0;   // current file's size (packing) or entry's unpacked size (decoding)
  char stored_path[progress_name_size] = {};  // stored path of the current file, "" when none
  char bare_name[progress_name_size] = {};    // bare name of the current file (entry's stored name when decoding)
  bool replacing = false;       // an update rewrites an entry from disk: " Replacing "
  bool showing = false;         // the archive comment is being stored or shown
  // The extraction's target directory ("X:\DIR\", "" for the current one) and whether
  // stored paths are kept: the run's own choice, which the extract line shows.
  char extract_path[progress_name_size] = {};
  bool with_paths = false;
  uint32_t files_processed = 0; // files packed or entries decoded so far in this operation
  uint32_t files_to_do = 0;     // files the operation expects to process (Total bar); 0: no bar
  uint16_t error_count = 0;     // errors logged (or counted) in this operation
  uint32_t total_packed = 0;    // sum of the entry coded sizes of the files packed so far
  uint8_t spinner_position = 0; // 0..4; lives for the whole process
  // The stream whose counters the lines read; nullptr: program_stream.
  engine_stream* stream = nullptr;
};
extern progress_record progress;
// Per-operation reset: everything but spinner_position and stream.
void progress_reset();

// Calls the frame makes into the operations, each owned by the run that sets it
// (nullptr: nothing to do).
struct progress_hooks_record {
  // write_failure, and any other way out in the middle of an operation: close the
  // operation's output slot (the archive being written, or the extracted file, whose
  // temporary file is removed) and, for an update, put the temporary file in the
  // archive's place.
  void (*close_output)() = nullptr;
};
extern progress_hooks_record progress_hooks;

// Points close_output at a run's own function for as long as the run lives; every way
// out of the run clears it again.
struct close_output_scope {
  explicit close_output_scope(void (*close)()) { progress_hooks.close_output = close; }
  ~close_output_scope() { progress_hooks.close_output = nullptr; }
  close_output_scope(const close_output_scope&) = delete;
  close_output_scope& operator=(const close_output_scope&) = delete;
};

// part * 1000 / whole as an unsigned 16-bit value; both divided by 1000 first when part
// exceeds 1,000,000; whole 0 counts as 1.
uint16_t per_mille(uint32_t part, uint32_t whole);
// per_mille / 10: a whole percentage.
inline int percent_of(uint32_t part, uint32_t whole) { return per_mille(part, whole) / 10; }

// The next spinner character ("|", "/", 0xC4, "\\"), advancing the spinner.
char next_spinner_char();

// Whether a call made in the middle of a file (after a chunk) is worth drawing: only
// for files as large as the spinner's, whose lines change while they run. A smaller
// file is over before its line could be read; its first and last lines are drawn.
bool progress_step_drawn(int kind);
// The same for a file of `size` bytes, before it is the one in progress.
bool progress_step_drawn(int kind, uint32_t size);

// The line of `kind` (progress_add 7, progress_test 8, progress_extract 9; final 1 for
// the last call of a packed file) and the Total bar.
void show_progress(int final, int kind);
// "Ok!" at column 71 or "BAD!" at column 70 of the current row; a mismatch is logged.
// Good (true) when the stream's crc_result equals its expected_crc and it delivered
// exactly progress.unpacked_size bytes.
bool crc_verdict();
// Raises the error counter and, when the log is open, appends a time-stamped line.
void log_line(const char* message);
// " %d.%d sec" and, when the run took any time, ",  %d.%d files/sec. ".
void elapsed_line(uint32_t start_ticks);
// The same figures for a run of `ticks` BIOS ticks.
void write_elapsed(uint32_t ticks);
// "Write fault." box, output closed, the program ends with status 1.
[[noreturn]] void write_failure();
// Shows bytes in the " Comment File " box and waits for a key or a click.
void show_comment_text(const uint8_t* bytes, uint32_t count);
// Waits for a key (returned, after a 100 ms pause) or the left mouse button (returns 0).
int wait_key_or_click();

// ---- The log file "zev_.log" (settings.log_enabled says whether it is open).
constexpr const char* log_file_name = "zev_.log";
// Opens the log in the current directory for appending and writes its header
// ("\n TAQ Error Report  - DD-MM-YYYY\n" and the open archive's name). Sets
// settings.log_enabled. 0 ok, -1 when it cannot be opened (log stays off).
int log_open();
// Closes the log if it is open (may be called twice); clears settings.log_enabled.
void log_close();
// Appends raw text to the open log (nothing when closed).
void log_append(const char* text);
