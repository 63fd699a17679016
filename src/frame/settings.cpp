// The settings record and its switches, the file-spec results, the run's outcome and
// the program's way out.
#include "frame/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/video.h"

settings_record settings;
file_spec_results file_spec;
run_outcome outcome;
engine_stream* program_stream = nullptr;

void reset_settings() { settings = settings_record{}; }
void reset_file_spec() { file_spec = file_spec_results{}; }
void reset_run_outcome() { outcome = run_outcome{}; }

const char* const level_names[level_count] = {
    " Fastest",  // 0
    " Faster ",  // 1
    " Fast   ",  // 2
    " Normal ",  // 3: the default
    " Good   ",  // 4
    " Better ",  // 5
    " Tight  ",  // 6
    " Max    ",  // 7
};

const volume_size_row volume_sizes[volume_index_count] = {
    {" None ", 0},          // 0: one archive file
    {" Auto ", 0},          // 1: the free space of the disk, found when writing
    {"  50 K", 51200},      // 2
    {"  70 K", 76100},      // 3
    {" 100 K", 102000},     // 4
    {" 200 K", 204000},     // 5
    {" 360 K", 361000},     // 6
    {" 720 K", 730000},     // 7
    {"1,20 M", 1200000},    // 8
    {"1,44 M", 1440000},    // 9
    {"2,88 M", 2900000},    // 10: the volume menu and the setup file only
};

namespace {

// Copies text into a fixed field; false (field untouched) when it does not fit.
template <size_t N>
bool copy_field(char (&field)[N], const std::string& text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The text of a c or p switch between its two wrapping characters: "p'abc'" and
// "p\"abc\"" both give "abc". The two must be the same character and enclose
// something: a shell that strips the quotes of -p'secret' hands over "psecret", which
// would otherwise become the password "ecre".
bool wrapped_text(const char* text, std::string& inner) {
  size_t length = std::strlen(text);
  if (length < 4 || text[1] != text[length - 1]) return false;
  inner.assign(text + 2, length - 3);
  return true;
}

int refuse(const char** reason, const char* why) {
  if (reason) *reason = why;
  return -1;
}

// "p''": two equal wrapping characters around nothing.
bool wraps_nothing(const char* text) { return std::strlen(text) == 3 && text[1] == text[2]; }

int switch_comment(const char* text, const char** reason) {
  std::string name;
  if (wraps_nothing(text)) return refuse(reason, "the c switch names no file, as in -c\"'NOTE.TXT'\"");
  if (!wrapped_text(text, name))
    return refuse(reason, "the c switch needs a file name between two equal quotes that reach taq, as in -c\"'NOTE.TXT'\"");
  // The name is appended as typed, even when it holds a drive or directory of its own.
  if (!copy_field(settings.comment_path, dos_current_dir_slash() + name))
    return refuse(reason, "the comment file's path is longer than 79 characters");
  settings.comment_set = 1;
  return 0;
}

int switch_password(const char* text, const char** reason) {
  std::string secret;
  if (wraps_nothing(text)) return refuse(reason, "the p switch's password is empty, write one as in -p\"'secret'\"");
  if (!wrapped_text(text, secret))
    return refuse(reason, "the p switch needs a password between two equal quotes that reach taq, as in -p\"'secret'\"");
  if (!copy_field(settings.password, secret)) return refuse(reason, "the password is longer than 99 characters");
  settings.password_set = 1;
  return 0;
}

bool digit_in(char c, char low, char high) { return c >= low && c <= high; }

}  // namespace

const char* ignored_switch_part(const char* text) {
  const size_t length = std::strlen(text);
  const char after = length ? text[1] : '\0';
  size_t used = 0;  // characters of the text the switch takes
  switch (text[0]) {
    case 'c':
    case 'p': return nullptr;  // all or nothing: apply_switch refuses what it cannot take
    case 'm': used = digit_in(after, '0', '7') ? 2 : 0; break;
    case 'v': used = digit_in(after, '0', '9') ? 2 : 0; break;
    case 'o': used = after == '-' || after == '+' ? 2 : 0; break;
    case 'n':
    case 'r':
    case 'y': used = 1; break;
    default: used = 0; break;
  }
  if (length == 0) return text;  // a lone "-"
  return used == length ? nullptr : text + used;
}

int apply_switch(const char* text, const char** reason) {
  if (reason) *reason = nullptr;
  const char after = text[0] ? text[1] : '\0';
  switch (text[0]) {
    case 'c': return switch_comment(text, reason);
    case 'p': return switch_password(text, reason);
    case 'm':
      if (digit_in(after, '0', '7')) settings.level = static_cast<uint8_t>(after - '0');
      break;
    case 'v':
      if (digit_in(after, '0', '9')) settings.volume_index = static_cast<uint8_t>(after - '0');
      break;
    case 'o':
      if (after == '-') settings.overwrite_mode = 1;
      if (after == '+') settings.overwrite_mode = 0;
      break;
    case 'n': settings.overwrite_mode = 1; break;
    case 'r': settings.recurse = 1; break;
    case 'y': settings.assume_yes = 1; break;
    default: break;  // other letters, upper case included, change nothing
  }
  return 0;
}

dos_path_parts split_dos_path(const std::string& path) {
  dos_path_parts parts;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    start = 2;
  }
  size_t slash = path.find_last_of('\\');
  size_t name_start = (slash == std::string::npos || slash < start) ? start : slash + 1;
  parts.dir = path.substr(start, name_start - start);
  std::string file = path.substr(name_start);
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || file == "." || file == "..") {
    parts.name = file;
  } else {
    parts.name = file.substr(0, dot);
    parts.ext = file.substr(dot);
  }
  return parts;
}

namespace {

std::string drop_leading_backslash(const std::string& text) {
  return (!text.empty() && text[0] == '\\') ? text.substr(1) : text;
}

// The first directory below the drive root named by drive + directory ("C:\DATA\SUB\"
// gives "DATA"): the add selects it in the file view of the root.
std::string first_directory(const dos_path_parts& parts) {
  std::string t = drop_leading_backslash(parts.drive + parts.dir);
  size_t from = t.find(':') != std::string::npos ? 3 : 0;
  if (from >= t.size()) return {};
  size_t end = t.find('\\', from);
  return t.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

int parse_file_spec(const char* argument, file_spec_mode mode) {
  file_spec_results r;
  if (!argument) {
    std::strcpy(r.name_mask, "*");
    std::strcpy(r.ext_mask, "*");
    std::strcpy(r.selection_pattern, "*.*");
    file_spec = r;
    return 0;
  }
  std::string text = argument;
  if (text.size() > 79) return -1;
  // A bare name is a directory to search; so is a name ending in a backslash, which is
  // how a Linux shell completes a directory ("docs/").
  if (!text.empty() && text.back() == '\\')
    text += "*.*";
  else if (text.find('.') == std::string::npos)
    text += "\\*.*";
  const dos_path_parts parts = split_dos_path(text);
  std::string source_dir = parts.drive;
  std::string pattern;
  if (mode == spec_add) {
    pattern = first_directory(parts);
    if (!source_dir.empty()) source_dir += '\\';  // the root of that drive
  } else {
    pattern = parts.name + parts.ext;
  }
  if (pattern.empty()) pattern = parts.name + parts.ext;
  std::string ext = parts.ext;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // Every part comes from an argument of at most 83 characters, but the fields hold 79.
  if (!copy_field(r.source_dir, source_dir) || !copy_field(r.selection_pattern, pattern) ||
      !copy_field(r.dir_filter, upper_ascii(drop_leading_backslash(parts.dir))) ||
      !copy_field(r.name_mask, parts.name) || !copy_field(r.ext_mask, ext))
    return -1;
  file_spec = r;
  return 0;
}

namespace {

void write_reason(const char* reason) {
  if (!reason) return;
  std::string text = cp437_to_utf8(reason);
  std::fprintf(stderr, "taq: %s\n", text.c_str());
  std::fflush(stderr);
}

// A failure that a refused write caused: the file and the host's own words first
// ("No space left on device"), which the operation's reason cannot know.
void write_refused_write() {
  std::string host_path;
  int error = 0;
  if (!dos_take_write_failure(host_path, error)) return;
  std::fprintf(stderr, "taq: %s: %s\n", host_path.empty() ? "write" : host_path.c_str(), std::strerror(error));
  std::fflush(stderr);
}

program_exit_fn installed_exit = nullptr;

}  // namespace

void note_failure() {
  if (settings.command_line_mode) write_refused_write();  // the shell's screen is not written over
  outcome.failed = 1;
}
void note_failure(const char* reason) {
  write_refused_write();
  write_reason(reason);
  outcome.failed = 1;
}
void note_command_error(const char* reason) {
  write_reason(reason);
  outcome.command_error = 1;
}
int outcome_exit_status() { return outcome.command_error ? 2 : outcome.failed ? 1 : 0; }

void set_program_exit(program_exit_fn fn) { installed_exit = fn; }

void program_exit(int status) {
  if (installed_exit) installed_exit(status);
  std::fflush(nullptr);
  std::exit(status);
}

void report_fatal(const char* message) {
  std::fflush(stdout);
  std_printf("\n%s\n", message);
  program_exit(1);
}
