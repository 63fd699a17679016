// The hand-over of an opened file to the storing step, the self-exclusion tests of the
// packing passes and the reports of a file that cannot be packed.
#include "ops/pack_source.h"

#include <cstdio>

#include "archive/archive_lock.h"
#include "archive/catalogue.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "screen/boxes.h"

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

own_files_record own_files;

bool may_pack(const char* bare_name) { return !is_temporary_name(upper(bare_name).c_str()); }

bool is_own_file(int handle) {
  if (archive_lock_covers(change_lock, handle)) return true;
  const int* out = own_files.output_slot;
  if (out && *out >= 0 && dos_same_open_file(handle, *out)) return true;
  return own_files.volume && own_files.volume(handle);
}

bool is_own_file(const char* path) {
  if (change_lock.handle >= 0 && dos_same_file(change_lock.handle, path)) return true;
  const int* out = own_files.output_slot;
  if (out && *out >= 0 && dos_same_file(*out, path)) return true;
  return own_files.volume_at && own_files.volume_at(path);
}

bool is_own_file(const dos_find_data& found, const char* path) {
  if (change_lock.handle >= 0 && dos_same_found(change_lock.handle, found)) return true;
  const int* out = own_files.output_slot;
  if (out && *out >= 0 && dos_same_found(*out, found)) return true;
  return own_files.volume_at && own_files.volume_at(path);
}

void report_changed_while_packing(const char* name) {
  report_file_error("File changed or unreadable while packing", name,
                    std::string("File changed or unreadable while packing: ") + name);
}

void store_opened(pack_source source, store_step store) {
  if (source.handle < 0) {
    const char* name = disk_name(source);
    report_file_error("Unable to open file", name, std::string("Unable to open file") + name);
    return;
  }
  dos_ftime_at_open(source.handle, &source.date, &source.time);  // the walk's date may be the counting pass's
  if (!is_own_file(source.handle) && store) store(source);
  dos_close(source.handle);
}

void report_file_error(const char* line1, const char* name, const std::string& log_text) {
  char shown[catalogue_name_size * 2];
  std::snprintf(shown, sizeof shown, "%s", name);
  shorten_path(shown, 60, 1);
  error_box_quiet(line1, shown);  // named in full on standard error below
  log_line(log_text.c_str());
  // On the command line a script sees it too; the shell's screen must not be written over.
  if (settings.command_line_mode) std::fprintf(stderr, "taq: %s: %s\n", line1, cp437_to_utf8(name).c_str());
}
