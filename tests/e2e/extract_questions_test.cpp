// The overwrite question of e and x answered through standard input, with the real
// binary. A key typed ahead would be taken by the poll between entries (which empties
// the keyboard buffer, as it did on DOS), so each key is written only once taq waits
// for one, blocked in poll(2) or ppoll(2) with a timeout, as /proc/<pid>/syscall shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_taq.h"
#include "ops/extract_test_support.h"

namespace {

using namespace std::chrono_literals;

// True while `pid` is blocked in poll or ppoll with a timeout: waiting for a key. The
// third argument is poll's timeout in milliseconds, or ppoll's pointer to one; zero is
// a look without waiting.
bool waiting_for_key(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds, nfds, timeout;
  if (!(in >> number >> fds >> nfds >> timeout)) return false;  // "running", or gone
#ifdef SYS_poll
  if (number == SYS_poll) return timeout != "0x0";
#endif
  return number == SYS_ppoll && timeout != "0x0";
}

// The read calls `pid` has made so far (its syscr count).
long reads_made(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long value = 0;
  while (in >> field >> value)
    if (field == "syscr:") return value;
  return -1;
}

struct answered_run {
  int status = -1;
  std::string out;
  int extra_waits = 0;  // times taq waited for a key after the last one was given
};

class key_feeder {
 public:
  key_feeder(const std::vector<std::string>& args, const std::string& cwd) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    options_.cwd = cwd;
    options_.env.emplace_back("XDG_CONFIG_HOME", config_.path());
    pid_ = fork();
    if (pid_ == 0) {
      close(in[1]);
      close(out[0]);
      close(err[0]);
      e2e::detail::exec_child(args, options_, in[0], out[1], err[1]);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    keys_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~key_feeder() {
    for (int fd : {keys_, out_, err_})
      if (fd >= 0) close(fd);
  }

  // Waits until taq waits for a key (true) or has ended (false).
  bool await_wait() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      drain();
      if (ended()) return false;
      if (waiting_for_key(pid_)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Writes one key and waits until taq has read it. A lone ESC is Esc only once nothing
  // has followed it for a moment, and taq waits for that moment in poll too: so after
  // one, wait until taq has gone on to read something more (the archive, for the entry
  // the answer lets through) before looking for the next wait.
  void give(const std::string& key) {
    const long reads_before = reads_made(pid_);
    if (::write(keys_, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int unread = 1;
    while (std::chrono::steady_clock::now() < deadline && !ended() && ioctl(keys_, FIONREAD, &unread) == 0 && unread > 0)
      std::this_thread::sleep_for(1ms);
    if (key != "\x1b") return;
    while (std::chrono::steady_clock::now() < deadline && !ended() && reads_made(pid_) < reads_before + 2)
      std::this_thread::sleep_for(1ms);
  }
  answered_run finish() {
    answered_run r;
    while (await_wait()) {  // a question nobody expected: count it, then let it end
      ++r.extra_waits;
      close(keys_);
      keys_ = -1;
    }
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
    int wait_status = 0;
    if (!exited_) waitpid(pid_, &wait_status, 0);
    else wait_status = wait_status_;
    exited_ = true;
    fcntl(out_, F_SETFL, 0);
    drain();
    r.out = out_text_;
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return r;
  }

 private:
  bool ended() {
    if (exited_) return true;
    if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  void drain() {
    char buffer[4096];
    for (int fd : {out_, err_}) {
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        if (fd == out_) out_text_.append(buffer, static_cast<size_t>(n));
    }
  }

  e2e::temp_dir config_;
  e2e::taq_options options_;
  pid_t pid_ = -1;
  int keys_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  std::string out_text_;
};

TEST(extract_questions, the_exist_question_answered_from_standard_input) {
  using namespace extract_test;
  const built_archive a = build_archive({{"A.TXT", "new A"}, {"B.TXT", "new B"}});
  struct row {
    const char* name;
    std::vector<std::vector<std::string>> answers;  // the keys of each question asked
    const char* a_after;
    const char* b_after;
    int status;
  } rows[] = {
      {"Yes", {{"\r"}, {"\r"}}, "new A", "new B", 0},
      {"No", {{"\t", "\r"}, {"\t", "\r"}}, "old A", "old B", 0},
      {"All asks once", {{"\t", "\t", "\r"}}, "new A", "new B", 0},
      {"Cancel stops the run", {{"\t", "\t", "\t", "\r"}}, "old A", "old B", 1},
      {"Esc overwrites", {{"\x1b"}, {"\t", "\r"}}, "new A", "old B", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    dir.write("out/A.TXT", "old A");
    dir.write("out/B.TXT", "old B");
    key_feeder taq({"e", dir.file("t.taq"), "*.*", dir.file("out") + "/"}, dir.path());
    for (const std::vector<std::string>& question : r.answers)
      for (const std::string& key : question) {
        ASSERT_TRUE(taq.await_wait()) << "taq ended before the key " << int(key[0]);
        taq.give(key);
      }
    const answered_run done = taq.finish();
    EXPECT_EQ(done.extra_waits, 0) << done.out;
    EXPECT_EQ(done.status, r.status) << done.out;
    EXPECT_EQ(dir.read("out/A.TXT"), r.a_after);
    EXPECT_EQ(dir.read("out/B.TXT"), r.b_after);
  }
}

}  // namespace
