// Testing and extracting: the front ends, the entry loop that chooses entries by the
// command line's masks or the archive panel, the target file with its overwrite
// question and the containment checks, and the decoding of one entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ops/run_options.h"

// What open_target decided for one entry.
enum target_result : int {
  target_proceed = 0,  // decode (the target file is open, or testing)
  target_skip = 1,     // leave this entry (existing file kept, unsafe name refused)
  target_abort = 2,    // stop the run
  target_failed = 3,   // the file could not be created; the user chose to go on
  target_needs_screen = 4,  // (inside the driver) the step needs a box or an answer first
};

// Answers of the overwrite question (and of overwrite_mode, which gives them directly).
enum overwrite_answer : int { answer_yes = 0, answer_no = 1, answer_all = 2, answer_cancel = 3 };

// The state of one test or extract run.
struct extract_run_record {
  run_options options;         // what this run was asked to do (copied by its front end)
  bool testing = false;        // test mode: decode and check, write nothing
  bool all_volumes = false;    // the all-volumes mode of a volumed archive (every entry chosen)
  bool any_selected = false;   // a panel entry was selected when the run started
  bool aborted = false;        // the user stopped the run
  bool comment_counted = false;  // the comment was decoded and counted as a processed file
  uint32_t start_ticks = 0;    // BIOS ticks at the start
  uint32_t enlisted = 0;       // entries counted by the shell's counting run
  int32_t last_index = -1;     // last panel entry tried (shell)
  int output = -1;             // the temporary file being written (platform handle)
  char target[80] = {};        // DOS path of the current target file
  // The file being decoded is written under a temporary name beside its target and
  // takes the target's name only once its checks pass: an existing file is never
  // touched by an entry that turns out bad, a failed write or an abort.
  char base[80] = {};          // directory the target is reached from (dos_*_below)
  char relative[80] = {};      // the target below `base`
  char temp_name[13] = {};     // the temporary file beside the target; empty: none
};
extern extract_run_record extract_run;
void extract_run_reset();  // no run: every field as at start (run_extract starts with it)

// Front ends for the t command / F3 and the e, x commands / F4. In the shell, the
// caller asks for the password first when the open archive is enciphered and none is
// set, and shows the list again once the run's boxes are closed.
// Whether the archive view offers something to test or extract (a selection, or an
// entry other than ".." under the cursor); the front ends say so in a box when not.
bool archive_panel_offers_work();
void test_dialog();
void extract_dialog();

// The driver: `archive_name` is the open archive, `last_index` the last panel entry.
// `options` become the run's own (extract_run.options; by default the settings as they
// are). Returns 1 when the entry loop ran, 0 when the archive header was unusable.
int run_extract(const char* archive_name, int32_t last_index, const run_options& options = options_from_settings());

// Builds the target for `stored_name`, creates its directories and the file.
target_result open_target(const char* stored_name);
// Decodes the entry last read by the catalogue (walk_state), shows its line and
// verdict, and in extract mode dates the decoded file and puts it in the target's
// place when its CRC-32 and length check out (else removes it).
void decode_entry();

// The overwrite decision for an existing `path` by the run's options: assume_yes, else
// the " Exist " question in ask mode, else overwrite_mode itself. All sets the run's
// assume_yes. Esc keeps the file, as No; so does input that has run out, which is also
// reported on standard error and counted as a failure of the run.
overwrite_answer overwrite_decision(const char* path);

// Whether a stored name may become a path below the target directory: no drive or
// colon, no leading backslash, no empty, "." or ".." component, no NUL (length is the
// header's name length), no control character, no "/" and no wildcard. `why` gets a
// short reason when not.
bool stored_name_safe(const char* name, size_t length, const char** why = nullptr);
