// The process-wide records every operation reads: the settings record, the file-spec
// results of the command line, the run's outcome, and the program's way out.
#pragma once
#include <cstdint>
#include <string>

constexpr int settings_text_size = 80;    // DOS path buffers: 79 characters and a NUL
constexpr int password_size = 100;        // 99 characters and a NUL
constexpr int level_count = 8;            // levels 0..7
constexpr int volume_index_count = 11;    // volume_index 0..10

// The settings record: defaults, then the setup file, then the switches or dialogs.
struct settings_record {
  uint8_t level = 3;                  // compression level 0..7 (" Fastest" .. " Max    ")
  uint8_t volume_index = 0;           // 0 no volumes, 1 auto, 2..10 fixed sizes (volume_sizes)
  uint8_t password_set = 0;           // a password is in force
  char password[password_size] = {};  // as handed to the cipher; never shown or logged
  uint8_t comment_set = 0;            // store comment_path as the first entry of a new archive
  char comment_path[settings_text_size] = {};    // full DOS path of the comment file
  uint8_t log_enabled = 0;            // the error log is open
  uint8_t exceptions_enabled = 0;     // adding skips the extensions of exception_list
  char exception_list[settings_text_size] = {};  // " ARC, ARJ, ..." (space, EXT, comma)
  uint8_t overwrite_mode = 3;         // existing target: 3 ask, 1 never overwrite, 0 always
  uint8_t recurse = 0;                // command-line adds descend into subdirectories
  uint8_t assume_yes = 0;             // overwrite and create further volumes without asking
  uint8_t with_paths = 0;             // extraction recreates stored directories
  uint8_t move_files = 0;             // added files are deleted from disk afterwards
  uint8_t command_line_mode = 0;      // an operation started from the command line runs
  char extract_path[settings_text_size] = {};    // directory extraction writes into
  char target_archive[settings_text_size] = {};  // full path of the archive add/move writes
};
extern settings_record settings;
void reset_settings();  // back to the built-in defaults

// The extensions adding skips unless the user chose others: files that are already
// archives. Put in at start-up when the setup file gave no list, and by the exception
// dialog when it opens on an empty list.
constexpr const char* default_exception_list = " ARC, ARJ, TAQ, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO, ";

// Names of the levels, as the status box, the method menu and " ■ Using %s method." show them.
extern const char* const level_names[level_count];

// One row per volume_index: the volume menu's text and the capacity of one volume file
// in bytes (0 for "none" and for "auto", which is found when the volume is written).
struct volume_size_row {
  const char* menu_text;
  uint32_t capacity;
};
extern const volume_size_row volume_sizes[volume_index_count];

// Applies one switch argument without its leading "-" ("m7", "o+", "p'secret'").
// Returns 0. Returns -1, leaving the record unchanged, only for a c or p switch whose
// text cannot be taken: too short to hold its two wrapping characters, or longer than
// its field. Such a switch must stop the command: going on without the password or
// the comment would do something other than what was asked. `reason` (if given) then
// receives a one-line explanation.
int apply_switch(const char* text, const char** reason = nullptr);

// The part of a switch's text (without its "-") that apply_switch passes over without
// effect: the whole text for an unknown or upper-case letter or a value out of range
// ("q", "m9", "ox"), the tail after a complete switch ("ry" gives "y"), nullptr when
// every character counts. The command line warns about it.
const char* ignored_switch_part(const char* text);

// ---- File-spec results: the masks the command line's file argument gives.
constexpr int spec_text_size = 80;  // every part of a 79-character file argument fits

enum file_spec_mode : int { spec_add = 0, spec_select = 1, spec_extract = 2 };

struct file_spec_results {
  char source_dir[spec_text_size] = {};         // add: "X:\" root of the drive given, else ""
  char selection_pattern[spec_text_size] = {};  // add: first directory below the root, or the name
  char dir_filter[spec_text_size] = {};         // upper case, no leading "\", ends in "\" when set
  char name_mask[spec_text_size] = {};          // name part ("*", "README")
  char ext_mask[spec_text_size] = {};           // extension without its dot ("*", "TXT")
};
extern file_spec_results file_spec;
void reset_file_spec();  // all empty, as at start

// Fills file_spec from the file argument (nullptr when there is none). Returns 0, or -1
// (file_spec unchanged) when the argument is longer than 79 characters.
int parse_file_spec(const char* argument, file_spec_mode mode);

// A DOS path split the way the DOS libraries split it: drive up to and including the
// colon, directory up to and including the last backslash, name, and extension from
// the last dot of the file name, dot included.
struct dos_path_parts {
  std::string drive, dir, name, ext;
};
dos_path_parts split_dos_path(const std::string& path);

// ---- The outcome of the run, which decides the exit status.
struct run_outcome {
  int failed = 0;         // an operation failed or reported errors: status 1
  int command_error = 0;  // the command line was incomplete, unknown or invalid: status 2
};
extern run_outcome outcome;
void reset_run_outcome();
void note_failure();                    // counts a failure already shown to the user
void note_failure(const char* reason);  // also writes "taq: <reason>" on standard error
void note_command_error(const char* reason);  // the same for a command-line error; may be nullptr
// 2 after a command-line error, else 1 after a failure, else 0.
int outcome_exit_status();

// ---- The program's compression stream: the engine's state and its six work areas,
// made once at start-up by the frame and released at exit. Operations hand it to the
// engine; nullptr before start-up (tests make their own streams).
struct engine_stream;
extern engine_stream* program_stream;

// ---- The way out of the program, for every layer. The frame installs its shutdown
// (work areas released, screen restored) at start-up; until then it is std::exit.
using program_exit_fn = void (*)(int status);
void set_program_exit(program_exit_fn fn);
[[noreturn]] void program_exit(int status);
// Writes "\n<message>\n" to standard output and ends the program with status 1
// ("Not Enough" at start-up, "Write fault." when an archive cannot be written).
[[noreturn]] void report_fatal(const char* message);
