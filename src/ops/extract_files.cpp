// Testing and extracting the entries of the open archive, one driver for both modes.
//
// Extraction never writes outside the target directory: every stored name is checked
// component by component before it becomes a path, and the file and its stored
// directories are made through the platform's *_below calls, which refuse a symbolic
// link anywhere below the target directory.
//
// Nothing is destroyed that cannot be replaced: each file is decoded into a temporary
// file beside its target, which takes the target's name only when the CRC-32 and the
// length check out. A wrong password, a damaged entry, a missing volume, a failed write
// or an abort leave an existing file as it was and no partial file behind.
#include "ops/extract_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/comments.h"
#include "ops/engine_link.h"
#include "ops/progress_screen.h"
#include "ops/volumes.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/edit_line.h"
#include "screen/keys.h"
#include "screen/mouse.h"

extract_run_record extract_run;

void extract_run_reset() { extract_run = extract_run_record{}; }

namespace {

constexpr uint32_t enlisted_step = 111;  // the counting line is rewritten every 111 entries

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The name printed in boxes and the log for a name that may hold control characters.
std::string printable(const char* name, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  return out;
}

std::string shortened(const std::string& text, int width) {
  char buffer[160] = {};
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return shorten_path(buffer, width, 0);
}

const char* abort_message() { return extract_run.testing ? "Abort Testing ?" : "Abort Extracting ?"; }

// The target directory as extraction uses it: with a trailing backslash when not empty.
std::string target_directory() {
  std::string dir = extract_run.options.extract_path;
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// The directory the *_below calls start from: the target directory, or the current one.
std::string base_directory() {
  const std::string dir = target_directory();
  return dir.empty() ? dos_current_dir_slash() : dir;
}

// Directories already made in this run: the same levels are not asked for again for
// every entry of a directory (each request costs a walk through the host directories).
struct made_levels {
  std::string target;  // target directory whose own levels were made
  std::string stored;  // stored directory part last made below it
};
made_levels made;

// Creates the target directory's own levels: each text before a backslash that holds
// ":\" and is longer than 3 characters. Targets without a drive letter must exist.
void create_target_levels(const std::string& dir) {
  if (dir == made.target) return;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] != '\\') continue;
    const std::string level = dir.substr(0, i);
    if (level.size() > 3 && level.find(":\\") != std::string::npos) dos_mkdir(level.c_str());
  }
  made = made_levels{dir, ""};
}

// Creates the stored directories of `relative` below the target directory, by the same
// rule (only for a target with a drive letter), never through a link.
void create_stored_levels(const std::string& dir, const std::string& relative) {
  if (dir.find(":\\") == std::string::npos) return;
  const size_t last = relative.rfind('\\');
  if (last == std::string::npos) return;
  const std::string stored_dir = relative.substr(0, last);
  if (stored_dir == made.stored) return;
  for (size_t i = 0; i <= stored_dir.size(); ++i)
    if (i == stored_dir.size() || stored_dir[i] == '\\') dos_mkdir_below(dir.c_str(), stored_dir.substr(0, i).c_str());
  made.stored = stored_dir;
}

std::string last_component(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

std::string last_dos_component(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The host name (UTF-8) of the file a DOS path names when its DOS name is an alias of a
// host name that reads otherwise ("longname_beta.txt" behind LONGNA~1.TXT): the user
// must see which file is meant. Empty when the names agree or nothing is there.
std::string alias_host_name(const std::string& dos_path) {
  const std::string host = host_path_of(dos_path.c_str());
  const size_t slash = host.rfind('/');
  if (host.empty() || slash == std::string::npos) return "";
  const std::string name = host.substr(slash + 1);
  std::string as_dos;
  if (utf8_to_cp437(name, as_dos) && cp437_upper(as_dos) == cp437_upper(last_dos_component(dos_path))) return "";
  return name;
}

// On the command line the boxes may not be seen (output piped, no terminal): the reason
// also goes to standard error, one line per refused, failed or kept entry, with the
// host name when the DOS name is an alias.
void tell_command_line(const char* what, const std::string& name, const std::string& host_name = "") {
  if (!extract_run.options.command_line_mode) return;
  std::string text = what;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::string host = host_name.empty() ? "" : " (" + host_name + ")";
  std::fprintf(stderr, "taq: %s: %s%s\n", text.c_str(), cp437_to_utf8(name).c_str(), host.c_str());
}

// The same for a target path: its alias's host name is looked up here.
void tell_target(const char* what, const std::string& path) {
  tell_command_line(what, upper(path), alias_host_name(path));
}

// Refuses an entry whose stored name could leave the target directory.
void refuse_unsafe(const char* why) {
  const std::string shown = printable(walk_state.name, std::strlen(walk_state.name));
  error_box_quiet(" Unsafe name refused ", shortened(shown, 40).c_str());
  tell_command_line((std::string("unsafe name refused (") + why + ")").c_str(), shown);
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", shown.c_str());
  std::string message = std::string("Unsafe name refused (") + why + ")";
  log_line(message.c_str());
}

// Whether `path` names the archive being read: truncating it would destroy the
// entries not yet extracted.
bool is_open_archive(const std::string& path) {
  const std::string target = dos_full_path(path.c_str());
  return !target.empty() && target == dos_full_path(archive_state.current_archive);
}

// Refuses the current entry's target: error box with the target, log line, error counted.
void refuse_target(const char* line1, const char* log_message) {
  error_box_quiet(line1, shortened(upper(extract_run.target), 40).c_str());
  tell_target(line1, extract_run.target);
  log_line(log_message);
}

// A question box over columns 10..70, rows 7..12, after which the progress lines go
// on in the work window where they were: on the command line the box would leave the
// whole screen as the window, and the next lines would land over the boxes.
int ask_in_work_window(const char* title, const char* subject, const char* detail, const char* message,
                       const char* l0, int x0, const char* l1, int x1, const char* l2, int x2, const char* l3,
                       int x3) {
  int left, top, right, bottom;
  con_get_window(&left, &top, &right, &bottom);
  const int cx = con_where_x(), cy = con_where_y();
  const uint8_t attr = con_get_attr();
  const int answer =
      question_box_detailed(10, 70, 7, 12, title, subject, detail, message, l0, x0, l1, x1, l2, x2, l3, x3);
  con_window(left, top, right, bottom);
  con_text_attr(attr);
  con_goto(cx, cy);
  return answer;
}

target_result report_create_failure(const std::string& path) {
  error_box_quiet(" Can not create the file ", upper(path).c_str());
  tell_target(" Can not create the file ", path);
  ++progress.error_count;
  ++progress.files_processed;
  const int answer = ask_in_work_window(" Path ", shortened(upper(path), 30).c_str(), "",
                                        " Is Not Valid, CONTINUE ? ", "Yes", 25, "Cancel", 45, "", 0, "", 0);
  return answer == 0 ? target_failed : target_abort;
}

// Whether the entry just read is chosen: by the command line's masks, or by the panel.
bool entry_chosen(const char* stored) {
  if (extract_run.all_volumes) return true;
  if (extract_run.options.command_line_mode)
    return stored_name_matches(stored, file_spec.dir_filter, file_spec.name_mask, file_spec.ext_mask);
  const std::string name = upper(stored);
  for (int32_t i = 0; i <= extract_run.last_index && i < panel_count(); ++i) {
    const panel_entry& e = panel.entries[static_cast<size_t>(i)];
    const bool tried = extract_run.any_selected ? entry_selected(e) : i == panel.cursor_index;
    if (!tried) continue;
    char file_name[entry_file_name_size];
    entry_file_name(file_name, e, entry_is_directory(e));
    const std::string text = upper(std::string(panel.archive_path) + file_name);
    if (name.compare(0, text.size(), text) == 0) return true;
  }
  return false;
}

// Ends of the entry loop.
enum loop_end : int { loop_done = 0, loop_stopped = 1, loop_bad_header = 2, loop_damaged = 3 };

void show_enlisted(bool final) {
  const uint32_t count = final && extract_run.enlisted == 0 ? 1 : extract_run.enlisted;
  con_printf("%5ld files enlisted", static_cast<long>(count));
  con_puts(final ? "\r\n" : "\r");
}

// One pass over the catalogue: counting (the shell's first run) or processing.
loop_end entry_loop(bool counting) {
  if (begin_walk(false) != 0) return loop_bad_header;
  bool first = true;
  for (;;) {
    if (seek_next_entry() != 0) return loop_done;
    const int32_t position = dos_tell(archive_state.file);
    char name[catalogue_name_size] = {};
    if (read_entry(name) != 0) return chain_reached_end() ? loop_done : loop_damaged;
    walk_state.entry_position = static_cast<uint32_t>(position);
    std::memcpy(walk_state.name, name, sizeof name);
    const uint32_t length = walk_state.entry.entry_length;
    const bool is_comment = first && archive_state.commented;
    first = false;
    if (!is_comment) {
      if (!entry_chosen(name)) {
        if (!counting) con_printf(" Skipping  %s \r\n", printable(name, std::strlen(name)).c_str());
      } else if (counting) {
        if (extract_run.enlisted % enlisted_step == 0) {
          ++extract_run.enlisted;
          show_enlisted(false);
        } else {
          ++extract_run.enlisted;
        }
        con_putch('\r');
      } else {
        const target_result r = open_target(name);
        if (r == target_proceed) decode_entry();
        if (r == target_abort) return loop_stopped;
        if (r == target_skip || r == target_failed) volume_pass_over();
      }
    }
    if (!volume_moved_on()) step_next_offset(length);
    if (!counting && abort_query(abort_message(), false) == 1) return loop_stopped;
  }
}

void clear_panel_marks() {
  for (panel_entry& e : panel.entries) set_entry_selected(e, false);
  panel.selected_count = 0;
  panel.selected_bytes = 0;
}

// Removes the temporary file of the entry being decoded, if there is one; the target
// keeps whatever it held. Also the way out after a write fault or an abort.
void close_output() {
  if (extract_run.temp_name[0])
    dos_discard_below(extract_run.output, extract_run.base, extract_run.relative, extract_run.temp_name);
  else if (extract_run.output >= 0)
    dos_close(extract_run.output);
  extract_run.output = -1;
  extract_run.temp_name[0] = '\0';
}

// The decoded file takes the target's name, dated, when it is good; otherwise, or
// when that fails, it is removed and the target is left as it was. `stopped`: the run
// was stopped in the middle of this entry.
void finish_target(bool good, bool stopped) {
  const entry_header& e = walk_state.entry;
  if (good) {
    dos_set_ftime(extract_run.output, e.date, e.time);
    const int committed =
        dos_commit_below(extract_run.output, extract_run.base, extract_run.relative, extract_run.temp_name);
    extract_run.output = -1;  // closed either way
    if (committed == 0) {
      extract_run.temp_name[0] = '\0';
      return;
    }
  }
  close_output();
  if (good) {
    error_box_quiet(" Can not create the file ", shortened(upper(extract_run.target), 40).c_str());
    log_line("Unable to replace the file");
  }
  const char* why = good ? " Can not create the file "
                    : stopped ? " Stopped in the middle, not written "
                              : " Entry failed its check, not written ";
  tell_target(why, extract_run.target);
}

void print_summary() {
  uint32_t processed = progress.files_processed;
  if (extract_run.comment_counted && processed > 0) --processed;
  con_printf(" Done, %ld file(s) processed", static_cast<long>(processed));
  con_printf(", %u error(s), ", static_cast<unsigned>(progress.error_count));
  elapsed_line(extract_run.start_ticks);
}

// The `process` of run_inserted_files: open_target, then decode_entry when it says
// proceed. False when it says abort.
bool extract_volume_entry(const char* stored_name) {
  const target_result r = open_target(stored_name);
  if (r == target_proceed) decode_entry();
  return r != target_abort;
}

// In the shell: whether the archive panel offers something to test or extract.
bool shell_has_work() {
  if (panel.view != archive_view) return false;
  if (!archive_panel_offers_work()) {
    error_box("There is nothing to do", "");
    return false;
  }
  return true;
}

// The front ends' common part: the progress screen around the driver.
void run_front_end(bool testing, const run_options& options) {
  extract_run.testing = testing;
  open_progress_screen(testing ? testing_title : extracting_title);
  run_extract(archive_state.current_archive, panel.last_index, options);
  close_progress_screen();
  extract_run.testing = false;
}

// The shell's " Extract Files To " box: the target directory and the path check box,
// which become the run's options.
bool ask_target(run_options& options) {
  static char last[edit_line_buffer] = {};
  char typed[edit_line_buffer] = {};
  const std::string current = last[0] ? std::string(last) : dos_current_dir_slash();
  set_whole_window();
  open_box(2, 6, 77, 12, 0x7F, 0x7E, " Extract Files To ", 5, true);
  dialog_layout.check_x = 27;
  dialog_layout.check_y = 11;
  dialog_layout.check_width = 24;
  dialog_layout.check_state = 0;
  draw_check_line(dialog_layout.check_x, dialog_layout.check_y, "Xtract with PathNames", false);
  const int accepted = edit_line(4, 7, 71, typed, false, last, current.c_str(), check_and_buttons, true, false, false, false);
  const bool with_paths = dialog_layout.check_state == 1;
  dialog_layout.check_state = no_check_box;
  close_box(2, 6, 77, 12, 5);
  if (accepted != 1) return false;
  const size_t length = std::strlen(typed);
  if (length >= sizeof options.extract_path) {
    error_box("The path is too long", "");
    return false;
  }
  std::memcpy(options.extract_path, typed, length + 1);
  options.with_paths = with_paths ? 1 : 0;
  return true;
}

}  // namespace

bool stored_name_safe(const char* name, size_t length, const char** why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (length == 0 || std::strlen(name) != length) return refuse("NUL in name");
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return refuse("control character");
    if (c == ':') return refuse("drive");
    if (c == '/' || c == '*' || c == '?') return refuse("character not allowed in names");
  }
  if (name[0] == '\\') return refuse("leading backslash");
  size_t start = 0;
  while (start <= length) {
    const char* end = std::strchr(name + start, '\\');
    const size_t stop = end ? static_cast<size_t>(end - name) : length;
    const std::string part(name + start, stop - start);
    if (part.empty()) return refuse("empty component");
    if (part == "." || part == "..") return refuse("dot component");
    start = stop + 1;
  }
  return true;
}

overwrite_answer overwrite_decision(const char* path) {
  run_options& o = extract_run.options;
  if (o.assume_yes) return answer_yes;
  int answer = o.overwrite_mode;
  if (o.overwrite_mode == 3) {
    const std::string host = alias_host_name(path);
    std::string detail;
    if (!host.empty()) {
      std::string host_dos;
      utf8_to_cp437(host, host_dos);  // characters without a DOS form are shown as "?"
      detail = upper(last_dos_component(path)) + " (" + host_dos + ")";
    }
    answer = ask_in_work_window(" Exist ", upper(path).c_str(), detail.c_str(), "Already Exists, OVERWRITE ?", "Yes",
                                14, "No", 27, "All", 40, "Cancel", 53);
    // Esc is a cancel key: it keeps the file, as No does. So does a script whose input
    // has run out (every key read is then Esc), which must not pass unnoticed.
    if (answer == question_escaped) {
      if (input_exhausted()) {
        tell_command_line("no answer (input ended), existing file kept", upper(path), host);
        note_failure();
      }
      answer = answer_no;
    }
  }
  if (answer == answer_all) o.assume_yes = 1;  // for the rest of this run
  if (answer < answer_yes || answer > answer_cancel) return answer_yes;
  return static_cast<overwrite_answer>(answer);
}

target_result open_target(const char* stored_name) {
  if (extract_run.testing) return target_proceed;
  const char* why = nullptr;
  if (!stored_name_safe(stored_name, walk_state.entry.name_length, &why)) {
    refuse_unsafe(why);
    return target_skip;
  }
  const std::string dir = target_directory();
  const run_options& o = extract_run.options;
  const std::string relative = o.with_paths ? std::string(stored_name) : last_component(stored_name);
  const std::string path = dir + relative;
  std::snprintf(extract_run.target, sizeof extract_run.target, "%s", path.c_str());
  create_target_levels(dir);
  if (o.with_paths) create_stored_levels(dir, relative);
  if (abort_query("Abort Extracting ?", false) == 1) return target_abort;
  if (is_open_archive(path)) {
    refuse_target(" Can not overwrite the archive ", "Refused: the target is the archive being read");
    return target_skip;
  }
  const std::string base = base_directory();
  if (path.size() > static_cast<size_t>(dos_path_max) || base.size() >= sizeof extract_run.base)
    return report_create_failure(path);
  std::snprintf(extract_run.base, sizeof extract_run.base, "%s", base.c_str());
  std::snprintf(extract_run.relative, sizeof extract_run.relative, "%s", relative.c_str());
  // The temporary file is made at once: a name not taken yet (the common case) costs one
  // walk. A link, a directory, a device or a read-only file in the target's place is
  // never replaced (as it could not be overwritten) and is not asked about.
  int there = 0;
  extract_run.output = dos_create_temp_below(base.c_str(), relative.c_str(), extract_run.temp_name, &there);
  if (extract_run.output < 0) return report_create_failure(path);
  const bool may_keep = !o.assume_yes && o.overwrite_mode != answer_yes;
  if (there == 1 && may_keep) {
    // Nothing of ours stays in the directory while the question waits.
    close_output();
    switch (overwrite_decision(path.c_str())) {
      case answer_no: return target_skip;
      case answer_cancel: return target_abort;
      default: break;
    }
    extract_run.output = dos_create_temp_below(base.c_str(), relative.c_str(), extract_run.temp_name, nullptr);
    if (extract_run.output < 0) return report_create_failure(path);
  }
  return target_proceed;
}

void decode_entry() {
  const entry_header e = walk_state.entry;
  const int kind = extract_run.testing ? progress_test : progress_extract;
  progress.unpacked_size = e.unpacked_size;
  // Shown and logged with its control characters made visible, so a hostile name
  // cannot move the cursor or break the log's lines.
  const std::string shown = printable(walk_state.name, std::strlen(walk_state.name));
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", shown.c_str());
  progress.stored_path[0] = '\0';
  reset_active_bar(0x8E);
  engine_stream& s = linked_stream();
  link_engine_settings(s, extract_run.options);
  stream_reset(s);
  const engine_deliver_mode mode = progress.showing      ? deliver_comment
                                   : extract_run.testing ? deliver_test
                                                         : deliver_write;
  link_engine_for_expanding(s, archive_state.file, mode == deliver_write ? extract_run.output : -1, mode, e.crc,
                            e.entry_length);
  volume_reader_link(s);
  dos_seek(archive_state.file, static_cast<int32_t>(walk_state.entry_position + entry_header_size + e.name_length),
           seek_set);
  show_progress(0, kind);
  entry_expand(s);
  ++progress.files_processed;
  show_progress(0, kind);
  const bool good = crc_verdict();
  if (mode == deliver_write && extract_run.output >= 0) finish_target(good && !s.write_failed && !s.stop_requested, s.stop_requested);
}

int run_extract(const char* archive_name, int32_t last_index, const run_options& options) {
  const bool testing = extract_run.testing;
  extract_run_reset();
  extract_run.testing = testing;
  extract_run.options = options;
  run_options& o = extract_run.options;
  made = made_levels{};
  extract_run.start_ticks = bios_ticks();
  flush_keys();
  pointer_hide();
  extract_run.any_selected = panel.selected_count > 0;
  progress_reset();
  const close_output_scope owned(close_output);
  if (!o.command_line_mode) o.assume_yes = 0;  // the y switch exists only on the command line
  if (testing) o.extract_path[0] = '\0';
  const size_t target_length = std::strlen(o.extract_path);
  if (target_length > 0 && target_length < sizeof o.extract_path - 1 && o.extract_path[target_length - 1] != '\\') {
    o.extract_path[target_length] = '\\';  // the progress lines and the targets take it as a directory
    o.extract_path[target_length + 1] = '\0';
  }
  extract_run.last_index = last_index;

  con_printf("%s archive %s", testing ? " Testing " : "Extracting from ", upper(archive_name).c_str());
  if (o.extract_path[0]) con_printf(" to %s.", upper(o.extract_path).c_str());
  con_puts("\r\n");

  extract_run.all_volumes = volume_run.volumed && volume_run.mode == volume_mode_all;
  if (extract_run.all_volumes && volume_open_first() != 0) {
    print_summary();
    pointer_show();
    note_failure("the first volume cannot be opened");
    return 0;
  }
  if (begin_walk(false) != 0) {
    print_summary();
    pointer_show();
    note_failure("the archive header is damaged");
    return 0;
  }
  extract_run.comment_counted = show_comment(!testing, o) == 1;
  if (!o.command_line_mode && !archive_state.volume_index) {
    entry_loop(true);
    show_enlisted(true);
    if (extract_run.enlisted == 0) extract_run.enlisted = 1;
    progress.files_to_do = extract_run.enlisted;
  }
  const loop_end end = volume_run.volumed && !extract_run.all_volumes
                           ? (run_inserted_files(extract_volume_entry, abort_message()) ? loop_stopped
                              : volume_run.chain_broken                                 ? loop_damaged
                                                                                        : loop_done)
                           : entry_loop(false);
  close_output();
  clear_panel_marks();
  if (end == loop_damaged) ++progress.error_count;  // the summary counts the damage as an error
  print_summary();
  if (!o.command_line_mode) wait_key_or_click();
  pointer_show();

  if (end == loop_bad_header) note_failure("the archive header is damaged");
  else if (end == loop_damaged) note_failure((std::string("the archive is damaged: ") + chain_damage_reason()).c_str());
  else if (end == loop_stopped || progress.error_count > 0) note_failure();
  return end == loop_bad_header ? 0 : 1;
}

bool archive_panel_offers_work() {
  const panel_entry* cursor = panel_at(panel.cursor_index);
  return panel.selected_count != 0 || (cursor && !entry_is_parent(*cursor));
}

void test_dialog() {
  if (!settings.command_line_mode && !shell_has_work()) return;
  if (!volume_prepare_run()) return;
  run_front_end(true, options_from_settings());
  volume_finish_run();
}

void extract_dialog() {
  if (!settings.command_line_mode && !shell_has_work()) return;
  if (!volume_prepare_run()) return;
  run_options options = options_from_settings();
  if (!options.command_line_mode && !ask_target(options)) return;
  run_front_end(false, options);
  volume_finish_run();
}
