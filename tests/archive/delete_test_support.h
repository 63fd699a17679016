// Shared set-up of the delete tests: archives written by the test writer, the open
// archive, the hooks recorded, and the files read back byte for byte.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/delete_entries.h"
#include "archive/panel_list.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "test_archive_writer.h"

namespace delete_test {

using bytes = std::vector<uint8_t>;

// What delete_entries asked of the screen.
struct hook_record {
  std::vector<std::string> errors;   // "line1|line2"
  std::vector<std::string> centred;  // texts put centred, in order
};
inline hook_record record;

inline void install_recording_hooks() {
  record = hook_record{};
  catalogue_hooks_reset();
  delete_hooks_reset();
  catalogue_calls.error_box = [](const char* a, const char* b) {
    record.errors.push_back(std::string(a) + "|" + b);
  };
  catalogue_calls.put_centered = [](int, int, int, uint8_t, const char* text) {
    record.centred.push_back(text);
  };
  delete_calls.pause = [](unsigned) {};
}

inline bool centred(const std::string& text) {
  for (const std::string& t : record.centred)
    if (t == text) return true;
  return false;
}

inline bytes read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool host_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

class DeleteTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;
  std::string host;  // host path of the archive
  std::string dos;   // its DOS path

  void SetUp() override {
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    catalogue_reset();
    panel_reset();
    faults_reset();
    install_recording_hooks();
  }
  void TearDown() override {
    faults_reset();
    catalogue_reset();
    catalogue_hooks_reset();
    delete_hooks_reset();
  }

  // Writes the archive as ARC.TAQ and opens it as the open archive.
  void open(const bytes& image) {
    dos = dir.write("ARC.TAQ", image);
    host = dir.host() + "/ARC.TAQ";
    ASSERT_EQ(open_archive(dos.c_str()), 1);
  }
  // The temporary file left beside the archive, or "" when there is none.
  std::string temporary() const { return test_archive::temporary_file_in(dir.host()); }

  static int delete_by_masks(const char* dir_filter, const char* name_mask, const char* ext_mask) {
    delete_choice choice;
    choice.command_line = true;
    choice.dir_filter = dir_filter;
    choice.name_mask = name_mask;
    choice.ext_mask = ext_mask;
    return delete_entries(choice);
  }
};

}  // namespace delete_test
