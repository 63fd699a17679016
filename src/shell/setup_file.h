// The setup file: the user's switches, level, volume size, comment file and exception
// list kept between runs, read once at start-up and written on "Save setup".
//
// Layout (no signature): log, comment and exception switches (one byte each, 0 off),
// level, volume index, a reserved 0; then, when the comment switch byte is on, the
// comment file name as a length byte and its characters; then, when the exception
// switch byte is on, the exception list the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The values the file's six leading bytes are written from. The shell's dialogs update
// them when they change a value; command-line switches never reach them.
struct setup_copies {
  uint8_t log_enabled = 0;
  uint8_t comment_set = 0;
  uint8_t exceptions_enabled = 0;
  uint8_t level = 3;
  uint8_t volume_index = 0;
  bool exceptions_from_file = false;  // the list came from the file: no default list
};
extern setup_copies setup_copy;
void setup_copies_reset();

constexpr size_t setup_text_max = 79;     // texts fit 80-byte buffers with their NUL
constexpr size_t setup_file_limit = 518;  // 6 + (1 + 255) + (1 + 255): the longest file

// The file's bytes for the setup copies and the settings' texts.
std::vector<uint8_t> setup_bytes();
// Takes a file's bytes into the setup copies and the settings record (the log switch on
// opens "zev_.log" in the current directory with its header). A length above 79
// keeps the first 79 characters (and skips the rest, so the next field is still found);
// fields a short file lacks keep their values.
void apply_setup_bytes(const std::vector<uint8_t>& bytes);

void load_setup();  // at start-up; a missing file leaves the built-in values
void save_setup();  // the "Save setup" command: " Saving Setup ... " for 200 ms
