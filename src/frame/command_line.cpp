// The command-line face: classifies the command word, applies the switches, builds the
// archive name and the file-spec results, and hands over to one operation.
#include "frame/command_line.h"

#include <cstdio>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "frame/usage.h"
#include "ops/add_files.h"
#include "ops/extract_files.h"
#include "ops/lock_archive.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "screen/mouse.h"
#include "shell/erase_dialog.h"
#include "shell/panels.h"
#include "shell/shell_loop.h"
#include "shell/shell_screen.h"

int operation_done = 0;

namespace {

// The character sets in the order they are tried; the first one the command word
// holds any character of decides.
struct command_set_row {
  const char* letters;
  command_kind kind;
};
constexpr command_set_row command_sets[] = {
    {"Hh?", command_help},  // tried first: "ah" asks for help, not an add
    {"AUFMafum", command_add},
    {"kK", command_lock},
    {"tT", command_test},
    {"dD", command_delete},  // before the list set: "vd" deletes
    {"eExX", command_extract},
    {"lLvV", command_list},
};

bool holds_any(const char* word, const char* letters) { return std::strpbrk(word, letters) != nullptr; }

// One line on standard error for a command line that cannot be carried out; the exit
// status becomes 2. For text that is already host text (the arguments as typed, the
// platform's messages); note_command_error takes code page 437 text.
void command_line_error(const std::string& reason) {
  std::fprintf(stderr, "taq: %s\n", reason.c_str());
  std::fflush(stderr);
  note_command_error(nullptr);
}

// A shell that expands an unquoted wildcard hands over one argument per matching
// file; taking the second as something else (an extraction path, say) would misfire,
// so a command line with more arguments than its command takes does nothing.
bool too_many_arguments(int argc, int last_index, const char* why) {
  if (argc <= last_index + 1) return false;
  command_line_error(why);
  return true;
}

const char* const one_file_only = "one file argument only (quote wildcards: '*.txt')";

// A switch taq passes over still does nothing, but a typo (-q, -m9) should not look
// as if it had been taken.
void warn_ignored_switch(const char* argument) {
  const char* text = argument + 1;
  const char* ignored = ignored_switch_part(text);
  if (!ignored) return;
  if (ignored == text)
    std::fprintf(stderr, "taq: warning: the switch %s changes nothing and is ignored\n", argument);
  else
    std::fprintf(stderr, "taq: warning: in the switch %s, \"%s\" is ignored (give each switch its own -)\n",
                 argument, ignored);
  std::fflush(stderr);
}

void usage_for_incomplete_line() {
  print_usage();
  note_command_error(nullptr);
}

// The arguments as the operations see them: argv with the archive, file and
// extraction arguments translated to DOS paths when they are used.
struct command_args {
  int argc;
  char** argv;
  const char* word;  // argv[1]

  bool has(int index) const { return index < argc; }
  // False (after saying why) when the argument cannot be a DOS path; `dos` stays empty
  // for a missing argument.
  bool dos(int index, std::string& out) const {
    out.clear();
    if (!has(index)) return true;
    std::string error;
    if (translate_argument(argv[index], out, error)) return true;
    command_line_error(error.empty() ? std::string("cannot use the argument ") + argv[index] : error);
    return false;
  }
};

const char* or_none(const std::string& text, bool present) { return present ? text.c_str() : nullptr; }

// The archive argument at `index` as a full archive path; false when the command must stop.
bool archive_argument(const command_args& a, int index, char* archive) {
  archive[0] = '\0';
  std::string dos;
  if (!a.dos(index, dos)) return false;
  std::string reason;
  if (make_archive_name(archive, or_none(dos, a.has(index)), &reason) < 0) {
    note_command_error(reason.c_str());  // names a DOS path: code page 437 text
    return false;
  }
  if (archive[0] == '\0') {
    command_line_error("no archive name given (taq ? shows the usage)");
    return false;
  }
  return true;
}

bool file_spec_argument(const command_args& a, int index, file_spec_mode mode) {
  std::string dos;
  if (!a.dos(index, dos)) return false;
  if (parse_file_spec(or_none(dos, a.has(index)), mode) < 0) {
    command_line_error("the file argument is longer than 79 characters");
    return false;
  }
  return true;
}

// How a command opens its archive: reading commands must work on read-only media and
// on archives of other users.
enum archive_access : bool { for_reading = true, for_changes = false };

// Opens the archive as the current one; on failure says which archive and why.
bool open_named_archive(const char* archive, archive_access access) {
  if (open_archive(archive, access == for_reading ? open_read : open_read_write) == 1) return true;
  std::string reason = archive;
  if (!dos_exists(archive))
    reason += ": no such archive";
  else if (int handle = dos_open(archive, access == for_reading ? open_read : open_read_write); handle < 0)
    reason += access == for_reading ? ": cannot be opened for reading" : ": cannot be opened for reading and writing";
  else {
    dos_close(handle);
    reason += ": not a TAQ archive";
  }
  note_failure(reason.c_str());
  return false;
}

void switch_to_archive_view() { panel.view = archive_view; }

void show_file_view() { show_panel(0, true); }

void run_add(const command_args& a) {
  if (!a.has(2)) return usage_for_incomplete_line();
  int n = count_switches(a.argc, a.argv);
  if (n < 0 || too_many_arguments(a.argc, n + 3, one_file_only)) return;
  char archive[80];
  if (!archive_argument(a, n + 2, archive) || !file_spec_argument(a, n + 3, spec_add)) return;
  std::strcpy(settings.target_archive, archive);
  std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s", archive);
  if (change_to_path(file_spec.source_dir) < 0) {
    note_failure((std::string("cannot change to ") + file_spec.source_dir).c_str());
    return;
  }
  show_file_view();
  select_matching(file_spec.selection_pattern, true);
  panel.view = file_view;
  if (holds_any(a.word, "Mm"))
    move_dialog();
  else
    add_dialog();  // a, u and f all add
  operation_done = 1;
}

void run_lock(const command_args& a) {
  show_file_view();
  if (!a.has(2)) return usage_for_incomplete_line();
  if (too_many_arguments(a.argc, 2, "k takes the archive only (quote wildcards: '*.txt')")) return;
  char archive[80];
  if (!archive_argument(a, 2, archive)) return;  // no switches for this command
  if (open_named_archive(archive, for_changes)) {
    switch_to_archive_view();
    lock_archive();
  }
  operation_done = 1;
}

// Test and delete: the archive's entries chosen by the masks of the file argument.
void run_select(const command_args& a, void (*operation)(), archive_access access) {
  show_file_view();
  if (!a.has(2)) return usage_for_incomplete_line();
  int n = count_switches(a.argc, a.argv);
  if (n < 0 || too_many_arguments(a.argc, n + 3, one_file_only)) return;
  char archive[80];
  if (!archive_argument(a, n + 2, archive) || !file_spec_argument(a, n + 3, spec_select)) return;
  if (open_named_archive(archive, access)) {
    switch_to_archive_view();
    operation();
  }
  operation_done = 1;
}

void run_extract(const command_args& a) {
  if (!a.has(2)) return usage_for_incomplete_line();
  int n = count_switches(a.argc, a.argv);
  if (n < 0 || too_many_arguments(a.argc, n + 4, one_file_only)) return;
  char archive[80];
  if (!archive_argument(a, n + 2, archive) || !file_spec_argument(a, n + 3, spec_extract)) return;
  std::string path;
  if (!a.dos(n + 4, path)) return;
  if (set_extract_path(or_none(path, a.has(n + 4))) < 0) {
    command_line_error("the extraction path is longer than 79 characters");
    return;
  }
  dos_find_data target;
  if (a.has(n + 4) && dos_stat(settings.extract_path, &target) == 0 && !(target.attrib & attr_directory)) {
    // Most often the second of the files a shell made of an unquoted wildcard.
    command_line_error(std::string("the extraction path ") + a.argv[n + 4] +
                       " is a file, not a directory (quote wildcards: '*.txt')");
    return;
  }
  const bool enter_shell = a.word[0] && (a.word[1] == 'n' || a.word[1] == 'N');
  if (open_named_archive(archive, enter_shell ? for_changes : for_reading)) {
    if (enter_shell) {
      enter_archive(archive);
    } else {
      if (holds_any(a.word, "xX")) settings.with_paths = 1;
      show_file_view();
      panel.view = archive_view;
      extract_dialog();
    }
  }
  operation_done = 1;
}

void run_list(const command_args& a) {
  int n = count_switches(a.argc, a.argv);
  if (n < 0 || too_many_arguments(a.argc, n + 2, "l and v take the archive only (quote wildcards: '*.txt')")) return;
  char archive[80];
  if (!archive_argument(a, n + 2, archive)) return;
  if (open_named_archive(archive, for_reading)) {
    operation_done = 0;
    const int listed = static_cast<int>(list_archive(a.word[0]));
    // Standard output shows what could be listed; the reason it ends early goes apart.
    if (listed == 1) note_failure((std::string(archive) + ": the archive header is damaged").c_str());
    if (listed == 2)
      note_failure((std::string(archive) + ": the archive is damaged: " + chain_damage_reason()).c_str());
    if (listed == 3) note_failure((std::string(archive) + ": the listing was stopped").c_str());
  }
}

void run_unknown(const command_args& a) {
  print_usage();
  command_line_error(std::string("unknown command ") + a.word);
}

}  // namespace

command_kind classify_command(const char* word) {
  for (const command_set_row& row : command_sets)
    if (holds_any(word, row.letters)) return row.kind;
  return command_unknown;
}

void run_command_line(int argc, char** argv) {
  settings.command_line_mode = 1;
  operation_done = 0;
  const command_args a{argc, argv, argc > 1 ? argv[1] : ""};
  switch (classify_command(a.word)) {
    case command_help: print_usage(); break;
    case command_add: run_add(a); break;
    case command_lock: run_lock(a); break;
    case command_test: run_select(a, test_dialog, for_reading); break;
    case command_delete: run_select(a, erase_dialog, for_changes); break;
    case command_extract: run_extract(a); break;
    case command_list: run_list(a); break;
    case command_unknown: run_unknown(a); break;
  }
  pointer_hide();
}

int count_switches(int argc, char** argv) {
  int n = 0;
  // Only a leading "-" makes a switch: an archive named MY-BK is an archive.
  for (int i = 2; i < argc && argv[i][0] == '-'; ++i, ++n) {
    const char* reason = nullptr;
    if (apply_switch(argv[i] + 1, &reason) < 0) {
      command_line_error(reason ? reason : "a switch cannot be used");
      return -1;
    }
    warn_ignored_switch(argv[i]);
  }
  return n;
}

namespace {

int refuse_name(char* buffer, std::string* reason, const std::string& why) {
  buffer[0] = '\0';
  if (reason) *reason = why;
  return -1;
}

}  // namespace

int make_archive_name(char* buffer, const char* argument, std::string* reason) {
  buffer[0] = '\0';
  if (!argument) return 0;
  std::string path = std::strchr(argument, ':') ? std::string() : dos_current_dir_slash();
  path = upper_ascii(path + argument);
  const dos_path_parts parts = split_dos_path(path);
  if (parts.name.empty()) return refuse_name(buffer, reason, "no archive name in " + path);
  if (parts.name.find_first_of("*?") != std::string::npos)
    return refuse_name(buffer, reason, "the archive name " + parts.name + " holds a wildcard");
  const std::string name = parts.drive + parts.dir + parts.name + ".TAQ";  // whatever the extension was
  if (name.size() > 79) return refuse_name(buffer, reason, "the archive path is longer than 79 characters");
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

int set_extract_path(const char* argument) {
  std::string path = argument ? std::string(argument) : dos_current_dir_slash();
  // A relative target is taken from the current drive and directory now, before the
  // operation changes directory or builds targets below it.
  if (path == "." || path == ".\\")
    path = dos_current_dir_slash();
  else if (path.find(':') == std::string::npos)
    path = (path[0] == '\\' ? dos_current_dir_slash().substr(0, 2) : dos_current_dir_slash()) + path;
  if (path.size() > 79) return -1;
  std::memcpy(settings.extract_path, path.c_str(), path.size() + 1);
  return 0;
}

int change_to_path(char* path) {
  if (!std::strchr(path, '\\')) return 0;
  for (char* p = path; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  if (!std::strchr(path, ':')) return 0;
  if (path[0] < 'A' || path[0] > 'Z') return -1;
  const dos_path_parts parts = split_dos_path(path);
  std::string dir = parts.drive + parts.dir;
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();  // "C:\DATA", but "C:\" stays
  if (dos_set_drive(path[0] - 'A') != 0) return -1;
  return dos_chdir(dir.c_str()) == 0 ? 0 : -1;
}

void enter_archive(const char* archive) {
  const dos_path_parts parts = split_dos_path(archive);
  settings.command_line_mode = 0;
  std::string dir = parts.drive + parts.dir;
  if (change_to_path(dir.data()) < 0) {
    note_failure(("cannot change to " + dir).c_str());
    return;
  }
  show_file_view();
  jump_to_name((parts.name + parts.ext).c_str(), true);
  enter_entry(false);
  panel.view = archive_view;
  while (shell_loop()) {
  }
  // As in the shell face: the session's failures were shown in its boxes; it exits 0.
  reset_run_outcome();
}
