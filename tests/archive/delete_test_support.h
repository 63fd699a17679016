// Shared set-up of the delete tests: archives written by the test writer, the open
// archive, the screen watched at each look for a key, and the files read back byte for
// byte.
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
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen_watch.h"
#include "test_archive_writer.h"

namespace delete_test {

using bytes = std::vector<uint8_t>;

// Whether the screen showed `text` at some look for a key.
inline bool centred(const std::string& text) { return screen_watch::shown(text); }

using test_archive::host_exists;
using test_archive::read_host;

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
    video_reset();
    screen_kit_reset();
    screen_watch::start();
  }
  void TearDown() override {
    faults_reset();
    catalogue_reset();
    screen_watch::stop();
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
