// Runs the real taq binary with standard input as a pipe that the test writes one key
// at a time, each only once taq waits for a key, blocked in poll(2) or ppoll(2) with a
// timeout, as /proc/<pid>/syscall shows. A key typed ahead would be taken by the poll
// between entries (which empties the keyboard buffer, as it did on DOS).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_taq.h"

namespace e2e {

using namespace std::chrono_literals;

// True while `pid` is blocked in poll or ppoll with a timeout: waiting for a key. The
// third argument is poll's timeout in milliseconds, or ppoll's pointer to one; zero is
// a look without waiting.
inline bool waiting_for_key(pid_t pid) {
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
inline long reads_made(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long value = 0;
  while (in >> field >> value)
    if (field == "syscr:") return value;
  return -1;
}

struct answered_run {
  int status = -1;  // exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  int extra_waits = 0;  // times taq waited for a key after the last one was given
};

class key_feeder {
 public:
  // `file_size_limit` (bytes) caps the files taq may write, as RLIMIT_FSIZE does; `env`
  // is set in taq's environment.
  key_feeder(const std::vector<std::string>& args, const std::string& cwd, rlim_t file_size_limit = RLIM_INFINITY,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    options_.cwd = cwd;
    options_.env = env;
    options_.env.emplace_back("XDG_CONFIG_HOME", config_.path());
    pid_ = fork();
    if (pid_ == 0) {
      close(in[1]);
      close(out[0]);
      close(err[0]);
      if (file_size_limit != RLIM_INFINITY) {
        const rlimit limit = {file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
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

  pid_t pid() const { return pid_; }
  // Sends `sig` to taq (finish() then collects how it ended).
  void send(int sig) const { ::kill(pid_, sig); }

  // Waits until taq waits for a key (true) or has ended (false).
  bool await_wait() { return await([this] { return waiting_for_key(pid_); }); }
  // Waits until `condition` holds while taq runs (true), or taq has ended (false).
  bool await(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      drain();
      if (ended()) return false;
      if (condition()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Writes one key and waits until taq has read it. A lone ESC is Esc only once nothing
  // has followed it for a moment, and taq waits for that moment in poll too: so after
  // one, wait until taq has gone on to read something more (the archive, for the entry
  // the answer settles) or has ended, before looking for the next wait.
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
    r.err = err_text_;
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    r.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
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
        (fd == out_ ? out_text_ : err_text_).append(buffer, static_cast<size_t>(n));
    }
  }

  e2e::temp_dir config_;
  e2e::taq_options options_;
  pid_t pid_ = -1;
  int keys_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  std::string out_text_, err_text_;
};

}  // namespace e2e
