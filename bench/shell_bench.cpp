// Benchmark of the shell's list: a 100,000-entry archive in the archive view, a directory
// of 20,000 files in the file view, and the cells a cursor step redraws.
//
// Prints the best and median times of several runs against the 0.3 s target, and checks
// that every subdirectory of the archive is listed once and that a cursor step redraws
// only its two rows.
//
// Usage: shell_bench [runs]   (default 5; files go into a temporary directory in /tmp)
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "engine/format.h"
#include "frame/operation_hooks.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "shell/panels.h"
#include "shell/shell_loop.h"
#include "shell/shell_screen.h"

namespace {

constexpr int archive_dirs = 200;          // subdirectories of the archive
constexpr int entries_per_dir = 500;       // 200 x 500 = 100,000 entries
constexpr int directory_files = 20000;     // files of the file-view directory
constexpr double target_seconds = 0.3;

// A temporary directory under /tmp, removed with everything in it at the end.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char pattern[] = "/tmp/tqbenchXXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~scratch_dir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

void append_bytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) {
  out.insert(out.end(), bytes, bytes + n);
}

// The archive: D000\F00000.TXT ... D199\F99999.TXT, each entry with 4 packed bytes.
void write_archive(const std::string& host_path) {
  std::vector<uint8_t> out;
  archive_header h;
  seal_header(h);
  uint8_t head[12];
  header_to_bytes(h, head);
  append_bytes(out, head, sizeof head);
  for (int d = 0; d < archive_dirs; ++d) {
    for (int f = 0; f < entries_per_dir; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "D%03d\\F%05d.TXT", d, d * entries_per_dir + f);
      const size_t n = std::strlen(name);
      entry_header e;
      set_entry_continuation(e, 0);
      e.name_length = static_cast<uint8_t>(n);
      e.date = static_cast<uint16_t>((17 << 9) | (10 << 5) | 17);
      e.unpacked_size = 1000;
      e.entry_length = static_cast<uint32_t>(20 + n + 4);
      seal_entry(e);
      uint8_t bytes[20];
      entry_to_bytes(e, bytes);
      append_bytes(out, bytes, sizeof bytes);
      append_bytes(out, reinterpret_cast<const uint8_t*>(name), n);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i + 1));
    }
  }
  std::ofstream(host_path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                   static_cast<std::streamsize>(out.size()));
}

// Half the files have 8.3 names, half long names that get aliases.
void write_directory(const std::string& host_dir) {
  mkdir(host_dir.c_str(), 0755);
  for (int i = 0; i < directory_files; ++i) {
    char name[64];
    if (i % 2 == 0)
      std::snprintf(name, sizeof name, "F%05d.TXT", i);
    else
      std::snprintf(name, sizeof name, "a long file name %05d.text", i);
    std::ofstream(host_dir + "/" + name) << i;
  }
}

struct timing {
  double best = 0, median = 0;
};

timing time_runs(int runs, const std::function<void()>& run) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

void report(const char* what, const timing& t) {
  std::printf("%-52s best %7.3f s  median %7.3f s  %s\n", what, t.best, t.median,
              t.median < target_seconds ? "under 0.3 s" : "OVER 0.3 s");
}

// The names of the list's directory entries, each counted.
bool directories_listed_once(int expected) {
  std::set<std::string> seen;
  int directories = 0;
  char name[entry_file_name_size];
  for (int32_t i = 1; i <= panel.last_index; ++i) {
    if (!entry_is_directory(panel.entries[static_cast<size_t>(i)])) continue;
    ++directories;
    seen.insert(entry_file_name(name, i, false));
  }
  std::printf("archive top level: %d directory rows, %zu distinct, %d expected\n", directories,
              seen.size(), expected);
  return directories == expected && static_cast<int>(seen.size()) == expected;
}

// Rows 3..20 with a cell of the list's text columns written since the counts were cleared.
int list_rows_written() {
  int rows = 0;
  for (int y = list_first_row; y <= list_last_row; ++y) {
    for (int x = list_first_column; x < scroll_bar_column; ++x) {
      if (video_write_count(x, y) != 0) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  install_start_up_hooks();
  platform_init();
  input_test_mode();  // no key is ever waiting: the polls between entries find nothing
  scratch_dir scratch;
  if (scratch.path.empty()) {
    std::fprintf(stderr, "shell_bench: cannot make a temporary directory\n");
    return 1;
  }
  const std::string archive_host = scratch.path + "/BIG.TAQ";
  write_archive(archive_host);
  write_directory(scratch.path + "/files");
  const std::string archive_dos = dos_path_of_host(archive_host);
  const std::string files_dos = dos_path_of_host(scratch.path + "/files");
  bool ok = true;

  const timing top = time_runs(runs, [&] {
    open_archive(archive_dos.c_str());
    panel.archive_path[0] = '\0';
    show_panel(1, true);
  });
  report("archive view, 100,000 entries, top level", top);
  ok = directories_listed_once(archive_dirs) && ok;

  const timing sub = time_runs(runs, [&] {
    std::snprintf(panel.archive_path, sizeof panel.archive_path, "D123\\");
    show_panel(1, false);
  });
  report("archive view, 100,000 entries, one subdirectory", sub);
  std::printf("subdirectory D123: %d rows after the parent, %d expected\n", panel.last_index,
              entries_per_dir);
  ok = panel.last_index == entries_per_dir && ok;
  close_archive();
  panel.view = file_view;

  dos_set_drive(files_dos[0] - 'A');
  dos_chdir(files_dos.c_str());
  const timing first = time_runs(1, [] { show_panel(0, true); });
  report("file view, 20,000 files, first reading", first);
  const timing again = time_runs(runs, [] { show_panel(0, true); });
  report("file view, 20,000 files, read again", again);
  std::printf("file view: %d entries (with \"..\"), %d expected\n", panel.last_index + 1,
              directory_files + 1);
  ok = panel.last_index + 1 == directory_files + 1 && ok;

  // Moving the cursor one row redraws that row and the one it left, nothing else of the list.
  video_clear_write_counts();
  move_down();
  const int step_rows = list_rows_written();
  video_clear_write_counts();
  page_down();
  const int page_rows = list_rows_written();
  std::printf("list rows redrawn: Down %d (2 expected), PgDn %d (a new page: 18)\n", step_rows, page_rows);
  ok = step_rows == 2 && ok;
  return ok ? 0 : 1;
}
