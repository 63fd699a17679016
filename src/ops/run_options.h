// The options one operation runs with: copied from the settings record by its front end,
// owned by the run and passed down, so that whatever the run changes in them (a target
// directory made into a directory name, an "All" answer) ends with the run.
#pragma once
#include <cstdint>

constexpr int run_text_size = 80;  // DOS paths: 79 characters and a NUL

struct run_options {
  uint8_t level = 3;               // compression level 0..7
  uint8_t volume_index = 0;        // 0 no volumes, 1 auto, 2..10 fixed sizes
  uint8_t password_set = 0;        // a password is in force (the password itself stays in
                                   // the settings record: one copy of a secret is enough)
  uint8_t comment_set = 0;         // a new archive gets comment_path as its first entry
  char comment_path[run_text_size] = {};    // full DOS path of the comment file
  uint8_t exceptions_enabled = 0;  // adding skips the extensions of exception_list
  char exception_list[run_text_size] = {};  // " ARC, ARJ, ..." (space, EXT, comma)
  uint8_t overwrite_mode = 3;      // existing target: 3 ask, 1 never overwrite, 0 always
  uint8_t recurse = 0;             // command-line adds descend into subdirectories
  uint8_t assume_yes = 0;          // overwrite and create further volumes without asking
  uint8_t with_paths = 0;          // extraction recreates stored directories
  uint8_t move_files = 0;          // added files are deleted from disk afterwards
  uint8_t command_line_mode = 0;   // the run was started by the command line
  char extract_path[run_text_size] = {};    // directory extraction writes into ("" current)
};

// The options of a run about to start, as the settings record holds them now. The y
// switch exists only on the command line: a run started in the shell never assumes yes.
run_options options_from_settings();
