// A temporary host directory and its DOS path, for the platform tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "support/temp_dir.h"

// The first 256 bytes of a file found by DOS path, or what kept it from being read.
inline std::string read_all(const std::string& dos_path) {
  int h = dos_open(dos_path.c_str(), open_read);
  if (h < 0) return "<cannot open>";
  char buffer[256];
  int32_t n = dos_read(h, buffer, sizeof buffer);
  dos_close(h);
  return n < 0 ? "<cannot read>" : std::string(buffer, static_cast<size_t>(n));
}

class host_dir_test : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAQ_DRIVES");
    ASSERT_FALSE(tmp.path().empty());
    host = tmp.path();
    platform_init();
    faults_reset();
    dos = dos_path_of_host(host);
    ASSERT_FALSE(dos.empty());
  }
  void TearDown() override {
    faults_reset();
    unsetenv("TAQ_DRIVES");
    platform_init();
  }
  // Writes a host file below the temporary directory.
  void host_file(const std::string& name, const std::string& content) const {
    std::ofstream(host + "/" + name, std::ios::binary) << content;
  }
  std::string host_content(const std::string& name) const {
    std::ifstream in(host + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool host_has(const std::string& name) const {
    struct stat st {};
    return lstat((host + "/" + name).c_str(), &st) == 0;
  }
  std::string in_dos(const std::string& name) const { return dos + "\\" + name; }
  // Makes the temporary directory the current DOS drive and directory.
  void enter_dir() const {
    ASSERT_EQ(dos_set_drive(dos[0] - 'A'), 0);
    ASSERT_EQ(dos_chdir(dos.c_str()), 0);
  }

  test_support::temp_dir tmp{"tq"};  // removed after TearDown, also when a test failed
  std::string host;  // "/tmp/tqXXXXXX"
  std::string dos;   // its DOS path, "C:\TMP\TQ..."
};
