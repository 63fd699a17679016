// End-to-end tests of archives that cannot be written: list, test and extract read an
// archive on read-only media or of another user, and changes are refused with a reason.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

// Makes a file impossible to open for writing for as long as it lives: the file's mode
// for an ordinary user; the immutable attribute for root, whom modes do not stop.
class unwritable_file {
 public:
  explicit unwritable_file(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      made_ = chmod(path_.c_str(), 0444) == 0;
      return;
    }
    made_ = set_immutable(true);
  }
  ~unwritable_file() {
    if (!made_) return;
    if (geteuid() != 0)
      chmod(path_.c_str(), 0644);
    else
      set_immutable(false);  // or the temporary directory could not be removed
  }
  unwritable_file(const unwritable_file&) = delete;
  unwritable_file& operator=(const unwritable_file&) = delete;
  bool made() const { return made_; }

 private:
  bool set_immutable(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }
  std::string path_;
  bool made_ = false;
};

TEST(ReadOnlyArchive, ReadingCommandsWorkAndChangesAreRefused) {
  e2e::temp_dir dir;
  dir.write("docs/a.txt", std::string(5000, 'a'));
  dir.write("b.txt", "bee\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", "arc", "docs"}).status, 0);
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "b.txt"}).status, 0);
  const std::string before = dir.read("ARC.TAQ");
  unwritable_file guard(dir.file("ARC.TAQ"));
  if (!guard.made()) GTEST_SKIP() << "this file system cannot make a file unwritable";
  ASSERT_LT(open(dir.file("ARC.TAQ").c_str(), O_RDWR), 0) << "the archive is still writable";

  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // on standard output
  } reading[] = {
      {"l", {"l", "arc"}, " B.TXT "},
      {"v", {"v", "arc"}, "DOCS\\A.TXT"},
      {"t", {"t", "arc"}, "Ok!"},
      {"e", {"e", "arc", "*.*", "out_e/"}, "Ok!"},
      {"x", {"x", "arc", "*.*", "out_x/"}, "Ok!"},
  };
  dir.make_dir("out_e");
  for (const auto& row : reading) {
    SCOPED_TRACE(row.name);
    const e2e::taq_result r = e2e::run_taq_in(dir, row.args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
  }
  EXPECT_EQ(dir.read("OUT_X/DOCS/A.TXT"), std::string(5000, 'a'));  // made in capitals
  EXPECT_EQ(dir.read("out_e/B.TXT"), "bee\n");

  const e2e::taq_result d = e2e::run_taq_in(dir, {"d", "arc", "b.txt"});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("ARC.TAQ: cannot be opened for reading and writing"), std::string::npos) << d.err;
  EXPECT_EQ(dir.read("ARC.TAQ"), before);
}

}  // namespace
