// The self-exclusion test of the packing passes and the report of a file that cannot be packed.
#include "ops/pack_source.h"

#include <cstdio>

#include "archive/archive_replace.h"
#include "archive/catalogue.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "screen/boxes.h"

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

bool may_pack(const char* bare_name) {
  const std::string name = upper(bare_name);
  const dos_path_parts archive = split_dos_path(upper(archive_state.current_archive));
  const std::string archive_name = archive.name + archive.ext;
  return name != archive_name && name != replace_temporary_name;
}

void report_file_error(const char* line1, const char* name, const std::string& log_text) {
  char shown[catalogue_name_size * 2];
  std::snprintf(shown, sizeof shown, "%s", name);
  shorten_path(shown, 60, 1);
  error_box(line1, shown);
  log_line(log_text.c_str());
  // On the command line a script sees it too; the shell's screen must not be written over.
  if (settings.command_line_mode) std::fprintf(stderr, "taq: %s: %s\n", line1, cp437_to_utf8(name).c_str());
}
