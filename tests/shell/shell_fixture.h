// Shared set-up of the shell tests: a fresh screen, list, settings and keyboard queue,
// temporary directories as DOS directories, and readers of the cell array.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/settings.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"
#include "shell/panels.h"
#include "shell/shell_screen.h"
#include "support/temp_dir.h"

namespace shell_test {

inline void reset_everything() {
  input_test_mode();
  video_reset();
  screen_kit_reset();
  mouse_layer_reset();
  catalogue_reset();
  panel_reset();
  shell_screen_reset();
  reset_settings();
}

// A temporary host directory, removed with everything in it at the end.
struct temp_dir {
  test_support::temp_dir made{"pan"};
  std::string host = made.path();
  std::string path(const std::string& name) const { return host + "/" + name; }
  // Writes `size` bytes and sets the modification time (local time).
  void file(const std::string& name, size_t size, int year = 2003, int month = 1, int day = 1,
            int hour = 12, int minute = 34, int second = 56) const {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    for (size_t i = 0; i < size; ++i) std::fputc('x', f);
    std::fclose(f);
    set_time(name, year, month, day, hour, minute, second);
  }
  void dir(const std::string& name) const { mkdir(path(name).c_str(), 0755); }
  void set_time(const std::string& name, int year, int month, int day, int hour, int minute,
                int second) const {
    test_support::set_host_time(path(name), year, month, day, hour, minute, second);
  }
  std::string dos() const { return dos_path_of_host(host); }
};

// Makes the temporary directory the current DOS directory.
inline void enter(const temp_dir& dir) {
  std::string dos = dir.dos();
  ASSERT_FALSE(dos.empty());
  ASSERT_EQ(dos_set_drive(dos[0] - 'A'), 0);
  ASSERT_EQ(dos_chdir(dos.c_str()), 0);
}

// Columns x1..x2 of row y as UTF-8 text.
inline std::string cells(int x1, int x2, int y) {
  std::string bytes;
  for (int x = x1; x <= x2; ++x) bytes += static_cast<char>(video_get(x, y).ch);
  return cp437_to_utf8(bytes);
}

// Fills the list with `count` files F000.TXT ... of 10 bytes each, cursor at the top.
inline void fill_list(int count, int view = file_view) {
  panel_clear();
  panel.view = view;
  for (int i = 0; i < count; ++i) {
    panel_entry e;
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    set_entry_name(e, name);
    e.size = 10;
    panel_append(e);
  }
  panel.cursor_index = 0;
  panel.top_index = 0;
  panel.cursor_row = 3;
}

inline panel_entry entry(const char* name, uint8_t kind, uint32_t size = 0) {
  panel_entry e;
  set_entry_name(e, name);
  set_entry_kind(e, kind);
  e.size = size;
  return e;
}

}  // namespace shell_test
