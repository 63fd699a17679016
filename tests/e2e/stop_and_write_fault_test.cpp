// End-to-end tests of runs ended from outside: SIGINT, SIGTERM and SIGHUP without a
// terminal stop a run as a confirmed abort (in the middle of a long file, or while a
// question waits), with status 128 + the signal; and a write over the file size limit
// fails with the file and the host's error named instead of killing the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_taq.h"

namespace {

using namespace std::chrono_literals;

// taq started in the background: standard input stays open (and empty) until finish,
// standard output and standard error are collected.
class running_taq {
 public:
  running_taq(const std::vector<std::string>& args, const std::string& cwd, rlim_t file_size_limit = RLIM_INFINITY) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    options_.cwd = cwd;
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
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~running_taq() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }
  pid_t pid() const { return pid_; }

  // Polls `condition` until it holds (true) or taq has ended or 20 s passed (false).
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
  // Closes standard input and waits for the end; the wait status.
  int finish() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    while (!ended()) {
      drain();
      std::this_thread::sleep_for(1ms);
    }
    drain();
    return wait_status_;
  }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  bool ended() {
    if (exited_) return true;
    if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  void drain() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0) out_text_.append(buffer, static_cast<size_t>(n));
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0) err_text_.append(buffer, static_cast<size_t>(n));
  }
  e2e::temp_dir config_;
  e2e::taq_options options_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  std::string out_text_, err_text_;
};

// True when `pid` has `host_path` open and has read into it (its offset is past 0).
bool reading_into(pid_t pid, const std::string& host_path) {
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

// True while `pid` is blocked in poll or ppoll with a timeout: waiting for a key.
bool waiting_for_key(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, nfds, timeout;
  if (!(in >> number >> fds >> nfds >> timeout)) return false;
  return (number == "7" || number == "271") && timeout != "0x0";  // x86-64 poll, ppoll
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StopSignal, InTheMiddleOfALongFileTheAddStopsAndLeavesNothing) {
  e2e::temp_dir dir;
  // A gigabyte of zeros on no disk space: long enough to be caught while it is read.
  std::ofstream(dir.file("zero.bin")).close();
  std::filesystem::resize_file(dir.file("zero.bin"), 1ull << 30);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    running_taq taq({"a", "-m0", "arc", "zero.bin"}, dir.path());
    ASSERT_TRUE(taq.await([&] { return reading_into(taq.pid(), dir.file("zero.bin")); })) << taq.out() << taq.err();
    kill(taq.pid(), sig);
    const int status = taq.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_NE(taq.err().find("taq: stopped by signal " + std::to_string(sig)), std::string::npos) << taq.err();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zero.bin"});  // no archive, no temporary file
  }
}

TEST(StopSignal, WhileAQuestionWaitsNothingIsOverwritten) {
  e2e::temp_dir dir;
  dir.write("a.txt", "packed\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "a.txt"}).status, 0);
  dir.write("out/A.TXT", "mine\n");
  running_taq taq({"e", "arc", "*.*", "out/"}, dir.path());
  ASSERT_TRUE(taq.await([&] { return waiting_for_key(taq.pid()); })) << taq.out() << taq.err();
  kill(taq.pid(), SIGTERM);
  const int status = taq.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(dir.read("out/A.TXT"), "mine\n");
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"A.TXT"});
}

TEST(WriteFault, AWriteOverTheFileSizeLimitNamesTheFileAndTheError) {
  e2e::temp_dir dir;
  std::string noise(300000, '\0');
  uint32_t x = 99;
  for (char& c : noise) {  // bytes that do not pack: the archive would pass 64 KB
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  dir.write("noise.dat", noise);
  running_taq taq({"a", "arc", "noise.dat"}, dir.path(), 65536);
  const int status = taq.finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(taq.err().find(": " + std::string(strerror(EFBIG)) + "\n"), std::string::npos) << taq.err();
  EXPECT_NE(taq.err().find("taq: " + dir.path() + "/"), std::string::npos) << taq.err();
  EXPECT_FALSE(dir.exists("ARC.TAQ"));
  EXPECT_EQ(dir.read("noise.dat"), noise);
}

}  // namespace
