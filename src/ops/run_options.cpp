// Copies the settings record into the options record of a run about to start.
#include "ops/run_options.h"

#include <cstring>

#include "frame/settings.h"

namespace {

// Both sizes are deduced from the arrays, so a source field larger than its destination stops the
// build instead of overrunning at run time.
template <size_t N, size_t M>
void copy_field(char (&out)[N], const char (&text)[M]) {
  static_assert(N >= M);
  std::memcpy(out, text, M);
  // Matters when N equals M: a text filling its whole array then loses its last character but
  // still ends in a null.
  out[N - 1] = '\0';
}

}  // namespace

run_options options_from_settings() {
  run_options o;
  o.level = settings.level;
  o.volume_index = settings.volume_index;
  o.password_set = settings.password_set;
  o.comment_set = settings.comment_set;
  copy_field(o.comment_path, settings.comment_path);
  o.exceptions_enabled = settings.exceptions_enabled;
  copy_field(o.exception_list, settings.exception_list);
  o.overwrite_mode = settings.overwrite_mode;
  o.recurse = settings.recurse;
  o.command_line_mode = settings.command_line_mode;
  // Reads the copy made just above, so keep this order; outside command line mode the result is 0
  // whatever the setting holds.
  o.assume_yes = o.command_line_mode ? settings.assume_yes : 0;
  o.with_paths = settings.with_paths;
  o.move_files = settings.move_files;
  copy_field(o.extract_path, settings.extract_path);
  return o;
}
