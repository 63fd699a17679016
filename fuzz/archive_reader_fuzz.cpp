// Fuzz target: the archive catalogue reader over an arbitrary file (walk, view, listings).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/catalogue.h"
#include "fuzz_work_dir.h"
#include "archive/panel_list.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

// The listings' console output goes nowhere; only the parsing matters. Without a
// present call the boxes count as unseen, so they never pause.
void drop_line(const std::string&) {}
void drop_output(const char*, size_t) {}
void drop() {}
void drop_finish(bool) {}
const presenter_ops quiet = {drop_line, drop_line, drop_output, drop, nullptr, drop_finish};

std::string host_file, dos_file;

void set_up_once() {
  host_file = fuzz_support::make_work_dir("fz") + "/F.TAQ";
  platform_init();
  video_reset();
  presenter_install(&quiet);
  input_test_mode();  // no keys: every box the reader opens gets Esc at once
  // The DOS name of a host path exists only once the file does.
  std::FILE* f = std::fopen(host_file.c_str(), "wb");
  if (!f) abort();
  std::fclose(f);
  dos_file = dos_path_of_host(host_file);
  if (dos_file.empty()) abort();
}

bool write_input(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(host_file.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// The shell's way through a directory level of the archive view; returns the first
// subdirectory it saw so the caller can descend one level.
std::string view_level(const char* directory) {
  panel_reset();
  std::string first_dir;
  panel_entry item;
  int r = first_view_item(item, directory);
  while (r == 0) {
    if (first_dir.empty() && entry_is_directory(item) && !entry_is_parent(item)) first_dir = item.name;
    panel_append(item);
    item = panel_entry{};
    r = next_view_item(item);
  }
  return first_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (set_up_once(), true);
  (void)ready;
  if (!write_input(data, size)) return 0;

  catalogue_reset();
  if (open_archive(dos_file.c_str()) && begin_walk(true) == 0) {
    panel_entry item;
    char name[catalogue_name_size] = {};
    while (enlist_entry(item, name, true) == 0) std::fill(name, name + sizeof name, '\0');
  }

  catalogue_reset();
  if (open_archive(dos_file.c_str())) {
    std::string sub = view_level("");
    if (!sub.empty()) {
      std::string dir = sub + "\\";
      if (open_archive(dos_file.c_str())) view_level(dir.c_str());
    }
  }

  for (char command : {'l', 'v'}) {
    catalogue_reset();
    if (open_archive(dos_file.c_str())) list_archive(command);
    presenter_finish(false);
  }
  catalogue_reset();
  panel_reset();
  return 0;
}
