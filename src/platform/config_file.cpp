// Finds, reads and writes the setup file in the user's configuration directory.
#include "platform/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Loads and saves one file of raw bytes, working out its path from the environment on each call,
// so no state is kept between calls. Reading accepts only a regular file and stops at the caller's
// limit. Saving makes the directories, fills a sibling file and renames it over the old one once
// its bytes are flushed.
constexpr const char* file_name = "TAQ_.cfg";

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "";
}

std::string config_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/taq";
  const std::string home = home_directory();
  return home.empty() ? "" : home + "/.config/taq";
}

// mkdir -p with mode 0700 for the directories it makes.
bool make_directories(const std::string& dir) {
  // Starting at 1 skips the root slash: "/a/b" makes "/a", then, with slash at npos, the whole
  // "/a/b" before the break.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what a plain file of that name gives, so the last component is checked here.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string config_file_path() {
  const std::string dir = config_directory();
  return dir.empty() ? "" : dir + "/" + file_name;
}

bool config_read(std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  const std::string path = config_file_path();
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from hanging on a FIFO before fstat can turn it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A longer file is cut at the limit and still returns true; an empty one gives true with no
  // bytes.
  bytes.resize(got);
  return true;
}

bool config_write(const std::vector<uint8_t>& bytes) {
  const std::string dir = config_directory();
  if (dir.empty() || !make_directories(dir)) return false;
  const std::string path = dir + "/" + file_name;
  // In the same directory, since rename cannot cross file systems.
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes) && fsync(fd) == 0;
  // close is tested first so that the descriptor is released even when writing failed.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
