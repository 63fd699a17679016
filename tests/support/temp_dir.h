// A private temporary directory for one test, made in /tmp and removed with everything
// in it when the object goes, however the test ended.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace test_support {

// Always /tmp, not $TMPDIR: tests see their files by DOS path, and a long base would
// push those paths past what the DOS side holds or shows.
inline std::string temp_base() { return "/tmp"; }

// Removes `path` and everything below it. A test may have taken rights away from a
// directory inside; they are given back first so that nothing stays behind.
inline void remove_tree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return;
  if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  ec.clear();
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  ec.clear();
  fs::remove_all(path, ec);
  if (ec) ADD_FAILURE() << "could not remove " << path << ": " << ec.message();
}

// Sets a host file's access and modification times to a local date and time.
inline void set_host_time(const std::string& path, int year, int month, int day, int hour, int minute,
                          int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  utimbuf times{std::mktime(&t), std::mktime(&t)};
  utime(path.c_str(), &times);
}

class temp_dir {
 public:
  // The name is `prefix` and six random characters ("tq" gives an 8.3 name).
  explicit temp_dir(const std::string& prefix = "tq") {
    std::string pattern = temp_base() + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()))
      path_ = pattern;
    else
      ADD_FAILURE() << "mkdtemp " << pattern << " failed";
  }
  ~temp_dir() { remove_tree(path_); }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a file or directory inside (`name` may hold "/").
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file (and its parent directories) with the given bytes.
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path target = file(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
  void make_dir(const std::string& name) const { std::filesystem::create_directories(file(name)); }

 private:
  std::string path_;
};

}  // namespace test_support
