// Chooses the files an add or move packs and hands them, one at a time and in panel and
// directory order, to the storing step.
#include "ops/select_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "archive/archive_lock.h"
#include "archive/archive_replace.h"
#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "engine/engine.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/pack_ahead.h"
#include "ops/update_archive.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/video.h"
#include "screen/boxes.h"

selection_record selection;

void selection_reset() { selection = selection_record{}; }

namespace {

constexpr uint8_t walk_attr_mask = 0x37;     // read-only, hidden, system, directory, archive
constexpr uint32_t list_line_interval = 345;  // files found between two list lines
constexpr const char* abort_message = "Abort Compression";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The poll between entries; once answered "Cancel" every level and the panel loop stop.
bool abort_requested() {
  if (selection.abort_state) return true;
  if (abort_query(abort_message, true) == 1) selection.abort_state = 1;
  return selection.abort_state != 0;
}

// Clears an entry's mark the way the panel does: counters follow.
void unselect(panel_entry& e) {
  if (!entry_selected(e)) return;
  set_entry_selected(e, false);
  panel.selected_count -= 1;
  panel.selected_bytes -= e.size;
}

bool any_selected(int32_t last_index) {
  for (int32_t i = 0; i <= last_index; ++i)
    if (const panel_entry* e = panel_at(i); e && !entry_is_parent(*e) && entry_selected(*e)) return true;
  return false;
}

// Which entries take part: the marked ones, or the cursor's alone when none is marked.
bool takes_part(const panel_entry& e, int32_t index, bool marked) {
  if (entry_is_parent(e)) return false;
  return marked ? entry_selected(e) : index == panel.cursor_index;
}

// A file the counting pass expects to pack.
void count_found(uint32_t size) {
  selection.files_found += 1;
  if (size > pack_ahead_file_limit) return;  // stored on all cores by the pass: no place ahead for it
  if (size > selection.largest[1]) selection.largest[1] = size;
  if (selection.largest[1] > selection.largest[0]) std::swap(selection.largest[0], selection.largest[1]);
}

bool on_replaced_list(const char* name) {
  return !replaced_names_empty(replaced_names) && replaced_names_holds(replaced_names, name);
}

// A path the DOS machine cannot hold is reported rather than left out silently.
void report_too_long(const std::string& path) {
  pack_ahead_in_turn([path] { report_file_error("Path too long to pack", path.c_str(), "Path too long to pack: " + path); });
}

// Opens a panel file to pack; a failure is shown, logged and the file passed over.
int open_for_packing(const std::string& path) {
  int handle = dos_open(path.c_str(), open_read);
  if (handle < 0) report_file_error("Unable to open file", path.c_str(), "Unable to open file" + path);
  return handle;
}

void set_names(const char* stored_path, const char* bare_name) {
  std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", stored_path);
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", bare_name);
}

// A file met by the walk while packing: stored under the walk's prefix.
void pack_walked_file(const std::string& prefix, const dos_find_data& found, store_step store,
                      const run_options& o) {
  if (is_excepted(found.name, o)) return;
  const std::string stored = upper(prefix + found.name);
  if (stored.size() > dos_path_max) return report_too_long(stored);
  if (on_replaced_list(stored.c_str()) || !may_pack(found.name)) return;
  // The bare name is set before the open so that a failure is logged under this file.
  set_names(stored.c_str(), found.name);
  if (store && pack_ahead_take_found(found, stored, store)) return;  // opened by its worker
  // Opened through the walk's search, which knows its host name.
  store_opened(pack_source{dos_open_found(&found, open_read), found.date, found.time, stored.c_str(), found.name}, store);
}

// The counting twin of pack_walked_file: what it would store, it counts.
void count_walked_file(const std::string& prefix, const dos_find_data& found, const run_options& o) {
  show_list_line(false);
  selection.bytes_found += found.size;
  if (found.size == 0) return;
  if (is_excepted(found.name, o)) {
    selection.files_excepted += 1;
    return;
  }
  const std::string stored = upper(prefix + found.name);
  if (stored.size() > dos_path_max || !may_pack(found.name) || is_own_file(found, stored.c_str())) return;
  count_found(found.size);
  pack_ahead_foresee(found, stored);
}

// Whether the walk descends into `subdir` ("P S\"), with `pattern` the walk's T.
bool follows(const std::string& subdir, const std::string& pattern, const run_options& o) {
  if (!o.command_line_mode) return true;
  return pattern == "*.*" && o.recurse &&
         subdir.compare(0, std::strlen(file_spec.dir_filter), file_spec.dir_filter) == 0;
}

// On standard error only: what the walk deliberately leaves alone.
void tell(const char* what, const std::string& name, const run_options& o) {
  if (!o.command_line_mode) return;
  // After the lines of the files packed before it.
  pack_ahead_in_turn([line = "taq: " + std::string(what) + ": " + cp437_to_utf8(name) + "\n"] {
    std::fputs(line.c_str(), stderr);
  });
}

// The name fits the walk's pattern (name and extension parts, as a search matches).
bool fits_pattern(const std::string& name, const std::string& pattern) {
  const size_t dot = name.find('.'), pattern_dot = pattern.find('.');
  const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  const std::string base_mask = pattern.substr(0, pattern_dot);
  const std::string ext_mask = pattern_dot == std::string::npos ? "" : pattern.substr(pattern_dot + 1);
  return mask_part_matches(base_mask.c_str(), base.c_str()) &&
         (ext_mask.empty() ? ext.empty() : mask_part_matches(ext_mask.c_str(), ext.c_str()));
}

// Links in the walked directory that lead nowhere: nothing to pack, each named. `from`
// is the search that met the directory, when the walk came down to it.
void report_broken_links(const std::string& prefix, const std::string& pattern, const dos_find_data* from = nullptr) {
  const std::string dir = prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1);
  for (const std::string& name : dos_broken_links_in(from, dir.c_str()))
    if (fits_pattern(upper(name), pattern)) {
      const std::string shown = prefix + name;
      pack_ahead_in_turn(
          [shown] { report_file_error("Link leads nowhere", shown.c_str(), "Link leads nowhere: " + shown); });
    }
}

// A panel file chosen directly: stored under its bare name.
void pack_panel_file(panel_entry& e, store_step store, const run_options& o) {
  char name[entry_file_name_size];
  entry_file_name(name, e, false);
  if (is_excepted(name, o)) return;
  if (selection.updating && on_replaced_list(name)) return;
  if (!may_pack(name)) return;
  set_names("", name);
  int handle = open_for_packing(name);
  if (handle < 0) return;
  pack_source source{handle, 0, 0, "", name};
  dos_get_ftime(handle, &source.date, &source.time);
  if (store && !is_own_file(handle)) store(source);
  dos_close(handle);
  unselect(e);
}

// The counting twin of pack_panel_file.
void count_panel_file(const panel_entry& e, const run_options& o) {
  char name[entry_file_name_size];
  entry_file_name(name, e, false);
  if (is_excepted(name, o)) {
    selection.files_excepted += 1;
    return;
  }
  if (e.size == 0 || !may_pack(name) || is_own_file(name)) return;
  count_found(e.size);
  selection.bytes_found += e.size;
}

// The walk text of a chosen directory: "NAME\*.*" in the shell, "D N.E" on the command
// line (empty: the directory is not packed).
std::string directory_walk_text(const panel_entry& e, const run_options& o) {
  if (!o.command_line_mode) {
    char name[entry_file_name_size];
    return upper(std::string(entry_file_name(name, e, true)) + "*.*");
  }
  if (file_spec.dir_filter[0] == '\0') return "";
  return upper(std::string(file_spec.dir_filter) + file_spec.name_mask + "." + file_spec.ext_mask);
}

}  // namespace

bool is_excepted(const char* name, const run_options& o) {
  if (!o.exceptions_enabled) return false;
  std::string ext = split_dos_path(name).ext;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  const std::string wanted = " " + upper(ext) + ",";
  return upper(o.exception_list).find(wanted) != std::string::npos;
}

void show_list_line(bool final) {
  if (!final && selection.files_found % list_line_interval != 0) return;
  con_printf("Building list : ");
  con_printf(" %ld found, ", static_cast<long>(selection.files_found + selection.files_excepted));
  con_printf(" %u excepted.\r", static_cast<unsigned>(selection.files_excepted));
  con_printf("\r");
}

int walk(const char* walk_text, bool counting, store_step store, const run_options& o, const dos_find_data* from) {
  // One path buffer per open level, as the walk always held it.
  std::unique_ptr<char[]> level(new (std::nothrow) char[dos_path_max + 1]);
  if (!level) return 0;
  const std::string text = walk_text;
  const size_t cut = text.find_last_of('\\');
  const std::string prefix = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  const std::string pattern = cut == std::string::npos ? text : text.substr(cut + 1);

  dos_find_data found{};
  int r = dos_find_first_in(from, walk_text, walk_attr_mask, &found);
  if (r != 0 && errno == EACCES && !counting) {
    const std::string shown = prefix.empty() ? "." : prefix;
    pack_ahead_in_turn(
        [shown] { report_file_error("Unable to read directory", shown.c_str(), "Unable to read directory " + shown); });
  }
  if (r != 0 && errno == ENAMETOOLONG && !counting) report_too_long(text);  // beyond the DOS machine's reach
  if (!counting) report_broken_links(prefix, pattern, from);
  for (; r == 0; r = dos_find_next(&found)) {
    if (abort_requested()) break;
    if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) continue;
    if (found.attrib & attr_directory) {
      const std::string subdir = prefix + found.name + "\\";
      if (!follows(subdir, pattern, o)) continue;
      if (found.link) {  // a link back up the tree would be walked without end
        if (!counting) tell("Link to a directory not followed", prefix + found.name, o);
        continue;
      }
      const std::string subtext = subdir + pattern;
      if (subtext.size() > dos_path_max) {
        if (!counting) report_too_long(subtext);
        continue;
      }
      std::snprintf(level.get(), dos_path_max + 1, "%s", subtext.c_str());
      walk(level.get(), counting, store, o, &found);  // depth first
      if (selection.abort_state) break;
    } else if (counting) {
      count_walked_file(prefix, found, o);
    } else {
      pack_walked_file(prefix, found, store, o);
    }
  }
  dos_find_close(&found);
  return 1;
}

// The counting pass visits what the packing pass will: the same panel entries, the
// same walks, the same files left out.
uint32_t count_files(int32_t last_index, const run_options& o) {
  selection.bytes_found = 0;
  progress.total_packed = 0;
  const bool marked = any_selected(last_index);
  for (int32_t i = 0; i <= last_index && !selection.abort_state; ++i) {
    panel_entry* e = panel_at(i);
    if (!e || !takes_part(*e, i, marked)) continue;
    if (entry_is_directory(*e)) {
      const std::string text = directory_walk_text(*e, o);
      if (!text.empty()) walk(text.c_str(), true, nullptr, o);
    } else {
      count_panel_file(*e, o);
    }
    if (!marked) break;
  }
  return selection.files_found;
}

void pack_selection(int32_t last_index, store_step store, const run_options& o) {
  const bool marked = any_selected(last_index);
  // Links of the current directory that lead nowhere never reach the panel.
  if (o.command_line_mode && file_spec.dir_filter[0] == '\0')
    report_broken_links("", upper(std::string(file_spec.name_mask) + "." + file_spec.ext_mask));
  for (int32_t i = 0; i <= last_index; ++i) {
    panel_entry* e = panel_at(i);
    if (!e || !takes_part(*e, i, marked)) continue;
    if (abort_requested()) break;
    if (entry_is_directory(*e)) {
      const std::string text = directory_walk_text(*e, o);
      if (!text.empty()) {
        walk(text.c_str(), false, store, o);
        unselect(*e);
      }
    } else {
      pack_panel_file(*e, store, o);
    }
    if (!marked || selection.abort_state) break;
  }
}
