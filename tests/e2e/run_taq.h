// Runs the built taq binary for end-to-end tests: a temporary directory to run it in,
// standard input and environment to give it, and its standard output, standard error
// and exit status to look at. Header only, so any test folder can include it as
// "e2e/run_taq.h".
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

#ifndef TAQ_BINARY
#error "TAQ_BINARY must name the taq executable"
#endif

namespace e2e {

// A fresh directory, removed with everything in it at the end of the test.
struct temp_dir : test_support::temp_dir {
  temp_dir() : test_support::temp_dir("taq_e2e_") {}
};

// The names of taq's temporary files left in `dir`: its unique "TQxxxxxx.)1(" names
// and the old fixed "TAQ_1890.)1(" (which no run makes any more).
inline std::vector<std::string> temporary_files(const temp_dir& dir) {
  std::vector<std::string> out;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(dir.path(), ignored)) {
    const std::string name = e.path().filename().string();
    bool ours = name == "TAQ_1890.)1(" ||
                (name.size() == 12 && name.compare(0, 2, "TQ") == 0 && name.compare(8, 4, ".)1(") == 0);
    for (size_t i = 2; ours && name != "TAQ_1890.)1(" && i < 8; ++i)
      ours = (name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z');
    if (ours) out.push_back(name);
  }
  return out;
}

// Text that packs like source code: words from a small vocabulary, lines of varied
// length, from a fixed seed so every run sees the same bytes.
inline std::string text_of(size_t size, uint32_t seed) {
  static const char* words[] = {"int", "return", "struct", "const", "char", "if", "else", "for",
                                "while", "static", "void", "uint32_t", "size", "buffer", "count", "}"};
  std::string out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 16];
    out += ((x >> 8) % 7 == 0) ? "\n" : " ";
  }
  out.resize(size);
  return out;
}

// Bytes that do not pack, so some entries are stored blocks.
inline std::string noise_of(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed | 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// True when `pid` has `host_path` open and has read into it (its offset is past 0).
inline bool reading_into(pid_t pid, const std::string& host_path) {
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir, ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) != host_path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    long long pos = 0;
    if (info >> key >> pos && key == "pos:" && pos > 0) return true;
  }
  return false;
}

// How many times `what` stands in `text`, overlapping ones counted.
inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// True when process `pid` holds a file without a name in `dir` (an image spilled to
// disk while a worker packs a file ahead); with `with_bytes`, only one with bytes in it.
inline bool holds_unnamed_file(pid_t pid, const std::string& dir, bool with_bytes = false) {
  std::error_code ignored;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    if (!target.starts_with(dir) || !target.ends_with(" (deleted)")) continue;
    if (!with_bytes || (std::filesystem::file_size(fd.path(), ignored) > 0 && !ignored)) return true;
  }
  return false;
}

// A run's output without what no two runs share: the summary's time and rate, and the
// DOS alias of the temporary directory (other tests come and go beside it in /tmp).
inline std::string comparable_output(const std::string& text) {
  static const std::regex times(R"( [0-9]+\.[0-9]+ sec(,  [0-9]+\.[0-9]+ files/sec\. ?)?)");
  // Also when a question shortens the path from the left, into the alias ("C:\...Q_E2~2\").
  static const std::regex directory(R"(C:\\(TMP\\[^\\]+|\.\.\.[^\\]*[0-9])\\)");
  return std::regex_replace(std::regex_replace(text, times, " T"), directory, "DIR\\");
}

// Every file of the directory itself (archives, volumes, what a move left), by name.
inline std::map<std::string, std::string> top_files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// The error log in `dir`, found whatever case the host gave its name; "" when none.
inline std::string log_of(const temp_dir& dir) {
  for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
    std::string name = item.path().filename().string();
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    if (name == "zev_.log") return dir.read(item.path().filename().string());
  }
  return "";
}

struct taq_options {
  std::string cwd;          // directory to run in; empty: the caller's
  std::string stdin_bytes;  // given on standard input, which then ends
  // Set in the child's environment on top of the caller's (an empty value unsets).
  std::vector<std::pair<std::string, std::string>> env;
  int timeout_seconds = 120;  // a hung run is killed and reported with status -1
  bool one_stream = false;    // standard error goes to standard output's pipe: `out` holds both, in order
};

struct taq_result {
  int status = -1;    // exit status; -1 when killed or not started
  int signal = 0;     // the signal that ended it, if one did
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error
};

namespace detail {

[[noreturn]] inline void exec_child(const std::vector<std::string>& args, const taq_options& options, int in_fd,
                                    int out_fd, int err_fd) {
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
  for (const auto& [name, value] : options.env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  static char program[] = TAQ_BINARY;
  argv.push_back(program);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(TAQ_BINARY, argv.data());
  _exit(127);
}

// Feeds standard input and reads both output pipes until they close or the deadline
// passes, all in one poll loop so that neither side can wait on the other. False on
// timeout.
inline bool exchange(int in_fd, const std::string& input, int out_fd, int err_fd, taq_result& result,
                     int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  size_t written = 0;
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int ready = poll(fds, 3, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents) {
      ssize_t n = (fds[2].revents & POLLOUT) ? ::write(fds[2].fd, input.data() + written, input.size() - written) : -1;
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        close(fds[2].fd);  // all given, or the child stopped reading
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  return fds[0].fd < 0 && fds[1].fd < 0;
}

}  // namespace detail

// Runs taq with `args` (the program path is added) and collects what it printed and
// its exit status. Standard output and standard error are pipes, so taq uses its plain
// presenter; the setup file goes to a configuration directory of its own unless the
// caller sets XDG_CONFIG_HOME.
inline taq_result run_taq(const std::vector<std::string>& args, const taq_options& options = {}) {
  taq_result result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0) return result;
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return result;
  }
  if (pipe(err_pipe) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return result;
  }
  temp_dir config;
  taq_options child_options = options;
  bool config_given = false;
  for (const auto& [name, value] : options.env) config_given = config_given || name == "XDG_CONFIG_HOME";
  if (!config_given) child_options.env.emplace_back("XDG_CONFIG_HOME", config.path());

  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    detail::exec_child(args, child_options, in_pipe[0], out_pipe[1], options.one_stream ? out_pipe[1] : err_pipe[1]);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  bool finished =
      detail::exchange(in_pipe[1], options.stdin_bytes, out_pipe[0], err_pipe[0], result, options.timeout_seconds);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (!finished) kill(pid, SIGKILL);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (finished && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

// The same, run inside `dir`.
inline taq_result run_taq_in(const temp_dir& dir, const std::vector<std::string>& args,
                             taq_options options = {}) {
  options.cwd = dir.path();
  return run_taq(args, options);
}

// Two runs of one command that must not differ (one thread and several, say): the first
// succeeded, and both gave the same status, output and files (made by top_files).
inline void expect_same_runs(const taq_result (&results)[2], const std::map<std::string, std::string> (&made)[2]) {
  EXPECT_EQ(results[0].status, 0) << results[0].err;
  EXPECT_EQ(results[0].status, results[1].status);
  EXPECT_EQ(results[0].out, results[1].out);
  EXPECT_EQ(results[0].err, results[1].err);
  ASSERT_EQ(made[0].size(), made[1].size());
  for (const auto& [name, bytes] : made[0]) EXPECT_TRUE(made[1].count(name) && made[1].at(name) == bytes) << name;
}

}  // namespace e2e
