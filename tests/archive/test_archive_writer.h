// A tiny archive writer for the catalogue tests: headers from the format records, any
// bytes as packed data, written into a fresh temporary directory.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "engine/format.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "support/temp_dir.h"

namespace test_archive {

// Host path of a temporary file of the program's left in `host_dir` (its unique
// "TQxxxxxx.)1(" names and the old fixed one), or "" when there is none.
inline std::string temporary_file_in(const std::string& host_dir) {
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(host_dir, ignored))
    if (is_temporary_name(e.path().filename().string().c_str())) return e.path().string();
  return "";
}

// The bytes of a host file ("" when it cannot be read), and whether anything has the name.
inline std::vector<uint8_t> read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline bool host_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// DOS packed date and time.
inline uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t dos_time(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

struct entry_spec {
  std::string name;                 // stored name, backslashes as on DOS
  uint32_t size = 1;                // unpacked size field
  uint32_t packed = 4;              // packed bytes written after the name
  uint16_t date = dos_date(1997, 10, 17);
  uint16_t time = dos_time(12, 0, 0);
  uint32_t crc = 0;
  uint8_t continuation = 0;
  // Overrides for damaged entries: the entry length field as given, not 20 + n + packed.
  bool raw_length = false;
  uint32_t entry_length = 0;
  bool break_check = false;         // store a wrong entry check byte
  int name_length = -1;             // name length field, when not the name's length
};

struct header_spec {
  uint8_t enciphered = 0;
  uint8_t commented = 0;
  uint8_t volume_index = 0;
  uint8_t lock = lock_byte_unlocked;
  bool break_check = false;
};

inline void append_header(std::vector<uint8_t>& out, const header_spec& fields) {
  archive_header h;
  h.enciphered = fields.enciphered;
  h.commented = fields.commented;
  h.volume_index = fields.volume_index;
  h.lock = fields.lock;
  seal_header(h);
  if (fields.break_check) h.check = static_cast<uint8_t>(h.check + 1);
  uint8_t bytes[12];
  header_to_bytes(h, bytes);
  out.insert(out.end(), bytes, bytes + 12);
}

inline void append_entry(std::vector<uint8_t>& out, const entry_spec& fields) {
  entry_header e;
  set_entry_continuation(e, fields.continuation);
  const size_t n = fields.name.size();
  e.name_length = static_cast<uint8_t>(fields.name_length >= 0 ? fields.name_length : static_cast<int>(n));
  e.time = fields.time;
  e.date = fields.date;
  e.unpacked_size = fields.size;
  e.entry_length = fields.raw_length ? fields.entry_length : static_cast<uint32_t>(20 + n + fields.packed);
  e.crc = fields.crc;
  seal_entry(e);
  if (fields.break_check) e.check = static_cast<uint8_t>(e.check + 1);
  uint8_t bytes[20];
  entry_to_bytes(e, bytes);
  out.insert(out.end(), bytes, bytes + 20);
  out.insert(out.end(), fields.name.begin(), fields.name.end());
  for (uint32_t i = 0; i < fields.packed; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 1));
}

inline std::vector<uint8_t> make_archive(const std::vector<entry_spec>& entries,
                                         const header_spec& header = {}) {
  std::vector<uint8_t> out;
  append_header(out, header);
  for (const entry_spec& e : entries) append_entry(out, e);
  return out;
}

// Entries named as given, each of `size` bytes stored in 4 packed bytes.
inline std::vector<entry_spec> named(const std::vector<std::string>& names) {
  std::vector<entry_spec> out;
  for (const std::string& n : names) {
    entry_spec e;
    e.name = n;
    out.push_back(e);
  }
  return out;
}

// A temporary directory with an 8.3 name, removed at the end of the test.
class temp_dir {
 public:
  const std::string& host() const { return dir_.path(); }
  // Writes `bytes` to host file `name` and returns its DOS path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dos_path_of_host(path);
  }
  std::string dos() const { return dos_path_of_host(dir_.path()); }

 private:
  test_support::temp_dir dir_{"tq"};
};

}  // namespace test_archive
