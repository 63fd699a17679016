// The exclusive advisory lock another taq run holds on a file while it changes it, held
// by a test for as long as the object lives.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace test_support {

struct held_lock {
  int fd = -1;  // -1 when the file could not be opened or locked
  explicit held_lock(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~held_lock() {
    if (fd >= 0) close(fd);
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
};

}  // namespace test_support
