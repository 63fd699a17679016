// Shared set-up of the update tests: a temporary directory that is the panel's directory,
// archives written by the test writer, files on disk, the panel filled by hand, and a
// store step that packs through the add operation's own store_file.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../archive/test_archive_writer.h"
#include "ops/ops_state_reset.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "engine/engine.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/engine_link.h"
#include "ops/select_files.h"
#include "ops/update_archive.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"

namespace update_test {

using bytes = std::vector<uint8_t>;

using test_archive::host_exists;
using test_archive::read_host;
inline uint32_t crc_of(const std::string& text) {
  return crc32_register(0xFFFFFFFFu, text.data(), static_cast<uint32_t>(text.size())) ^ 0xFFFFFFFFu;
}

// The store step of the add operation, writing into the update's temporary file.
inline void store_into_update(const pack_source& source) {
  add_state.output = update_output();
  store_file(source);
  add_state.output = -1;
}

// One entry of an archive file as it stands: its header fields, name and all its bytes.
struct stored_entry {
  entry_header header;
  std::string name;
  bytes image;  // record, name and packed data
};

inline std::vector<stored_entry> entries_of(const bytes& archive) {
  std::vector<stored_entry> out;
  size_t at = archive_header_size;
  while (at + entry_header_size <= archive.size()) {
    stored_entry e;
    e.header = entry_from_bytes(archive.data() + at);
    const size_t end = at + e.header.entry_length;
    if (e.header.entry_length < entry_header_size || end > archive.size()) break;
    e.name.assign(reinterpret_cast<const char*>(archive.data() + at + entry_header_size),
                  e.header.name_length);
    e.image.assign(archive.begin() + static_cast<long>(at), archive.begin() + static_cast<long>(end));
    out.push_back(e);
    at = end;
  }
  return out;
}

// Keeps every screen that shows an error box while the program waits, and answers the
// box with Esc. Plain polls find no key; a source that idles too long ends, so a wait
// nothing answers cannot hang a test.
inline std::vector<std::string> screens_seen;
inline int idle_polls = 0;
inline bool record_screen(int) {
  if (queued_events() > 0) return true;
  const std::string screen = screen_text();
  if (screen.find(" Error ") != std::string::npos) {
    screens_seen.push_back(screen);
    queue_key(27);
    idle_polls = 0;
    return true;
  }
  return ++idle_polls < 100000;
}
inline const input_source_ops recording_source = {record_screen};
inline bool box_shown(const std::string& text) {
  for (const std::string& s : screens_seen)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

class UpdateTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;
  std::string host;  // host path of the archive
  std::string dos;   // its DOS path
  FILE* console = nullptr;

  void SetUp() override {
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    reset_operation_state();
    update_begin();
    input_set_source(&recording_source);
    screens_seen.clear();
    idle_polls = 0;
    console = std::tmpfile();
    plain_presenter_set_stream(console);
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dir.dos().c_str());
  }
  void TearDown() override {
    abandon_update();
    faults_reset();
    input_set_source(nullptr);
    catalogue_reset();
    replaced_names.limit = 0;
    presenter_finish(false);
    plain_presenter_set_stream(nullptr);
    if (console) std::fclose(console);
  }

  // What the console printed so far, one line per row.
  std::string console_text() {
    presenter_finish(false);
    std::fflush(console);
    std::rewind(console);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, console)) > 0) out.append(buffer, n);
    std::fseek(console, 0, SEEK_END);
    return out;
  }

  // Writes the archive as ARC.TAQ and opens it as an add would.
  void open(const bytes& image) {
    dos = dir.write("ARC.TAQ", image);
    host = dir.host() + "/ARC.TAQ";
    ASSERT_EQ(open_archive(dos.c_str()), 1);
    ASSERT_EQ(read_archive_header(), 0);
  }
  void write_file(const std::string& name, const std::string& text) const {
    const std::string path = dir.host() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The temporary file left beside the archive, or "" when there is none.
  std::string temporary() const { return test_archive::temporary_file_in(dir.host()); }

  // Panel rows: "NAME.EXT" files and "SUB\" directories, the marked ones chosen.
  static void fill_panel(const std::vector<std::string>& names, const std::vector<bool>& marked) {
    panel_clear();
    panel_entry parent;
    set_entry_name(parent, "..");
    set_entry_kind(parent, kind_directory);
    panel_append(parent);
    panel.selected_count = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      panel_entry e;
      std::string name = names[i];
      const bool directory = !name.empty() && name.back() == '\\';
      if (directory) name.pop_back();
      set_entry_name(e, name.c_str());
      set_entry_kind(e, directory ? kind_directory : kind_file);
      const bool on = i < marked.size() && marked[i];
      set_entry_selected(e, on);
      if (on) ++panel.selected_count;
      panel_append(e);
    }
  }

  int rewrite() { return rewrite_archive(dos.c_str(), panel.last_index, store_into_update); }
};

}  // namespace update_test
