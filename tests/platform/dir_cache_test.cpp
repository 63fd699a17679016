// When a kept directory listing may be trusted: other programs' changes that leave the
// directory's mtime as it was (same clock tick, or put back on purpose) are seen at the
// next look, after the program's own changes too, and aliases stay with their entries.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "platform/dir_cache.h"
#include "platform/dos_files.h"
#include "platform_fixture.h"

namespace {

std::set<std::string> found_names(const std::string& pattern) {
  std::set<std::string> out;
  dos_find_data f{};
  for (int rc = dos_find_first(pattern.c_str(), 0, &f); rc == 0; rc = dos_find_next(&f)) out.insert(f.name);
  return out;
}

bool make_empty(const std::string& dos_path) {
  int h = dos_create(dos_path.c_str());
  return h >= 0 && dos_close(h) == 0;
}

timespec mtime_of(const std::string& host_path) {
  struct stat st {};
  EXPECT_EQ(stat(host_path.c_str(), &st), 0);
  return st.st_mtim;
}

// Gives a directory back the mtime it had, as a change in the same clock tick would.
void put_back_mtime(const std::string& host_path, const timespec& mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, host_path.c_str(), times, 0), 0);
}

// Directories the program changes are watched where the host allows; the stamps alone
// must hold as well, where it does not.
struct watch_mode {
  bool on;
  explicit watch_mode(bool watched) : on(watched) { dir_cache_watch_changes(watched); }
  ~watch_mode() { dir_cache_watch_changes(true); }
  const char* name() const { return on ? "watched" : "stamps alone"; }
};

}  // namespace

using dir_cache = host_dir_test;

TEST_F(dir_cache, outside_changes_that_leave_the_mtime_unchanged_are_seen) {
  struct row {
    const char* label;
    std::function<void(const std::string& dir, const std::string& dos_dir)> program;  // then a look
    std::function<void(const std::string& dir)> other;                              // mtime put back after
    std::function<void(const std::string& dos_dir)> check;
    const char* changed = "";  // the directory whose mtime is put back, below the row's
  };
  const auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
  const row rows[] = {
      {"the program creates, another removes",
       [](auto&, auto& d) { ASSERT_TRUE(make_empty(d + "\\ARC.TAQ")); },
       [](auto& h) { ASSERT_EQ(unlink((h + "/ARC.TAQ").c_str()), 0); },
       [](auto& d) {
         EXPECT_FALSE(dos_exists((d + "\\ARC.TAQ").c_str()));
         EXPECT_EQ(found_names(d + "\\*.*"), std::set<std::string>{"KEEP.TXT"});
       }},
      {"the program creates, another adds beside",
       [](auto&, auto& d) { ASSERT_TRUE(make_empty(d + "\\ARC.TAQ")); },
       [&](auto& h) { touch(h + "/other.txt"); },
       [](auto& d) {
         EXPECT_EQ(found_names(d + "\\*.*"), (std::set<std::string>{"ARC.TAQ", "KEEP.TXT", "OTHER.TXT"}));
       }},
      {"the program deletes, another makes the name again",
       [](auto&, auto& d) { ASSERT_EQ(dos_delete((d + "\\KEEP.TXT").c_str()), 0); },
       [&](auto& h) { touch(h + "/KEEP.TXT"); },
       [](auto& d) { EXPECT_EQ(found_names(d + "\\*.*"), std::set<std::string>{"KEEP.TXT"}); }},
      {"the program renames, another removes the new name",
       [](auto&, auto& d) { ASSERT_EQ(dos_rename((d + "\\KEEP.TXT").c_str(), (d + "\\NEW.TXT").c_str()), 0); },
       [](auto& h) { ASSERT_EQ(unlink((h + "/NEW.TXT").c_str()), 0); },
       [](auto& d) {
         EXPECT_FALSE(dos_exists((d + "\\NEW.TXT").c_str()));
         EXPECT_TRUE(found_names(d + "\\*.*").empty());
       }},
      {"the program makes a directory, another fills it",
       [](auto&, auto& d) { ASSERT_EQ(dos_mkdir((d + "\\SUB").c_str()), 0); },
       [&](auto& h) { touch(h + "/SUB/inside.txt"); },
       [](auto& d) { EXPECT_EQ(found_names(d + "\\SUB\\*.*"), std::set<std::string>{"INSIDE.TXT"}); },
       "/SUB"},
      {"the program creates, another puts a new directory in the old one's place",
       [](auto&, auto& d) { ASSERT_TRUE(make_empty(d + "\\ARC.TAQ")); },
       [](auto& h) {
         ASSERT_EQ(rename(h.c_str(), (h + ".old").c_str()), 0);
         ASSERT_EQ(mkdir(h.c_str(), 0755), 0);
       },
       [](auto& d) {
         EXPECT_FALSE(dos_exists((d + "\\ARC.TAQ").c_str()));
         EXPECT_TRUE(found_names(d + "\\*.*").empty());
       }},
      {"only looks, another removes",
       [](auto&, auto&) {},
       [](auto& h) { ASSERT_EQ(unlink((h + "/KEEP.TXT").c_str()), 0); },
       [](auto& d) { EXPECT_FALSE(dos_exists((d + "\\KEEP.TXT").c_str())); }},
      {"an alias in use stays with its entry through both kinds of change",
       [&](auto& h, auto& d) {
         touch(h + "/report for march.txt");
         EXPECT_EQ(read_all(d + "\\REPORT~1.TXT"), "x");
         ASSERT_TRUE(make_empty(d + "\\ARC.TAQ"));
       },
       [](auto& h) { std::ofstream(h + "/report for april.txt") << "apr"; },  // sorts first
       [](auto& d) {
         EXPECT_EQ(read_all(d + "\\REPORT~1.TXT"), "x");
         EXPECT_EQ(read_all(d + "\\REPORT~2.TXT"), "apr");
       }},
  };
  int number = 0;
  for (bool watched : {true, false}) {
    for (const row& r : rows) {
      watch_mode mode(watched);
      SCOPED_TRACE(std::string(mode.name()) + ": " + r.label);
      const std::string name = "R" + std::to_string(number++);
      const std::string dir = host + "/" + name, dos_dir = in_dos(name);
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      touch(dir + "/KEEP.TXT");
      ASSERT_FALSE(found_names(dos_dir + "\\*.*").empty());
      r.program(dir, dos_dir);
      if (HasFatalFailure()) return;
      dos_exists((dos_dir + "\\KEEP.TXT").c_str());  // the program looks again after its change
      const std::string changed = dir + r.changed;
      const timespec seen = mtime_of(changed);
      r.other(dir);
      if (HasFatalFailure()) return;
      put_back_mtime(changed, seen);
      r.check(dos_dir);
    }
  }
}

// Where it may mount, the same on a tmpfs, whose directory mtime a removal right after a
// creation often leaves as it was: no mtime is put back by hand here.
TEST_F(dir_cache, a_file_removed_by_another_program_on_tmpfs_is_gone_at_once) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    const auto fail = [&](const std::string& what) {
      (void)!write(report[1], what.data(), what.size());
      _exit(1);
    };
    // A private mount namespace: the tmpfs goes with this process and the test's own
    // temporary directory stays an empty directory for the parent to remove.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", host.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    platform_forget_directories();
    const std::string arc = in_dos("ARC.TAQ");
    for (int i = 0; i < 20; ++i) {
      watch_mode mode(i % 2 == 0);
      const std::string round = " (round " + std::to_string(i) + ", " + mode.name() + ")";
      if (!make_empty(arc)) fail("the program could not create ARC.TAQ" + round);
      if (!dos_exists(arc.c_str())) fail("ARC.TAQ just made is not seen" + round);
      if (unlink((host + "/ARC.TAQ").c_str()) != 0) fail("unlink failed" + round);
      if (dos_exists(arc.c_str())) fail("ARC.TAQ removed by another program is still seen" + round);
      std::ofstream(host + "/late.txt") << "x";
      if (found_names(in_dos("*.*")) != std::set<std::string>{"LATE.TXT"})
        fail("LATE.TXT made by another program is not seen alone" + round);
      if (unlink((host + "/late.txt").c_str()) != 0) fail("unlink failed" + round);
      if (!found_names(in_dos("*.*")).empty()) fail("LATE.TXT removed by another program is still seen" + round);
    }
    _exit(0);
  }
  close(report[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}
