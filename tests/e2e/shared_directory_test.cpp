// End-to-end tests of changing archives next to other taq runs and other users: many
// runs at once on one archive and on neighbouring ones, the lock that makes a second
// change wait or give up, links planted at temporary names, a new archive killed before
// it is complete, and files that change size while they are packed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_taq.h"
#include "support/held_lock.h"

namespace {

namespace fs = std::filesystem;

// A taq run started in the background: arguments and environment are made before the
// fork, so the child only redirects and executes. Output goes to files of `logs`.
struct background_run {
  pid_t pid = -1;
  std::string out_path, err_path;
  int status = -1;  // exit status once waited for; -1 when it died of a signal

  void start(const e2e::temp_dir& dir, const e2e::temp_dir& logs, int index, const std::vector<std::string>& args,
             const std::string& config, const std::vector<std::string>& more_env = {}) {
    out_path = logs.file("out" + std::to_string(index));
    err_path = logs.file("err" + std::to_string(index));
    std::vector<std::string> words{TAQ_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text{"XDG_CONFIG_HOME=" + config, "PATH=/usr/bin:/bin"};
    env_text.insert(env_text.end(), more_env.begin(), more_env.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid = fork();
    if (pid == 0) {
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execve(TAQ_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    close(in);
    close(out);
    close(err);
  }
  void finish() {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  std::string err() const {
    std::ifstream in(err_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The stored names an archive lists (taq v), in the order they stand.
std::vector<std::string> names_in(const e2e::temp_dir& dir, const std::string& archive) {
  const e2e::taq_result r = e2e::run_taq_in(dir, {"v", archive});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.find("────") != std::string::npos) {
      if (inside) break;
      inside = true;
      continue;
    }
    std::istringstream words(line);
    std::string name;
    if (inside && words >> name) names.push_back(name);
  }
  return names;
}

// The size and the CRC-32 text taq v shows for one entry.
struct listed_entry {
  long size = -1;
  std::string crc;
};
listed_entry listed(const e2e::temp_dir& dir, const std::string& archive, const std::string& name) {
  const e2e::taq_result r = e2e::run_taq_in(dir, {"v", archive});
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, ratio;
    listed_entry e;
    long packed = 0;
    if (words >> first >> e.size >> packed >> ratio >> e.crc && first == name) return e;
  }
  return {};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

void expect_tests_clean(const e2e::temp_dir& dir, const std::string& archive) {
  const e2e::taq_result t = e2e::run_taq_in(dir, {"t", archive});
  EXPECT_EQ(t.status, 0) << archive << "\n" << t.out << t.err;
  EXPECT_EQ(t.out.find("BAD!"), std::string::npos) << archive;
}

// Bytes that do not compress away, so packing them takes a while.
std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Waits, without a fixed pause, until `ready` holds or the process has ended; then
// stops the process when it is still running. True when it was stopped in time.
template <class Ready>
bool stop_when(pid_t pid, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return kill(pid, SIGSTOP) == 0;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::yield();
  }
  return false;
}

// Waits until a stopped process is seen stopped (so what it had open stays as it was).
void wait_stopped(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
}

constexpr int runs = 8;

TEST(SharedDirectory, ManyRunsChangingOneArchiveLoseNothing) {
  for (bool archive_exists : {true, false}) {
    SCOPED_TRACE(archive_exists ? "the archive exists: every run updates it" : "every run creates it");
    e2e::temp_dir dir, logs, config;
    if (archive_exists) {
      dir.write("SEED.TXT", "seed\n");
      ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "SEED.TXT"}).status, 0);
    }
    for (int i = 0; i < runs; ++i) dir.write("F" + std::to_string(i) + ".TXT", noise(20000 + 977 * i, i));
    background_run run[runs];
    for (int i = 0; i < runs; ++i) {
      const std::string word = i % 3 == 2 ? "m" : "a";  // some move their file in
      run[i].start(dir, logs, i, {word, "arc", "F" + std::to_string(i) + ".TXT"}, config.path());
    }
    for (background_run& r : run) r.finish();
    ASSERT_TRUE(dir.exists("ARC.TAQ"));
    const std::vector<std::string> names = names_in(dir, "arc");
    int succeeded = 0;
    for (int i = 0; i < runs; ++i) {
      const std::string file = "F" + std::to_string(i) + ".TXT";
      SCOPED_TRACE(file);
      if (run[i].status == 0) {
        ++succeeded;
        EXPECT_TRUE(contains(names, file));
        if (i % 3 == 2) {
          EXPECT_FALSE(dir.exists(file)) << "moved";
        }
      } else {
        EXPECT_EQ(run[i].status, 1);
        EXPECT_NE(run[i].err().find("in use by another taq run"), std::string::npos) << run[i].err();
        EXPECT_TRUE(dir.exists(file)) << "a refused move keeps its file";
      }
    }
    EXPECT_GE(succeeded, 1);
    if (archive_exists) {
      EXPECT_TRUE(contains(names, "SEED.TXT"));
    }
    expect_tests_clean(dir, "arc");
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

TEST(SharedDirectory, RunsMakingOneVolumeSetAtOnceNeverWriteIntoEachOther) {
  e2e::temp_dir dir, logs, config;
  constexpr int makers = 4;
  for (int i = 0; i < makers; ++i) dir.write("V" + std::to_string(i) + ".BIN", noise(70000, 50 + i));
  background_run run[makers];
  for (int i = 0; i < makers; ++i)
    run[i].start(dir, logs, i, {"a", "-v2", "vol", "V" + std::to_string(i) + ".BIN"}, config.path());
  for (background_run& r : run) r.finish();
  int winner = -1;
  for (int i = 0; i < makers; ++i) {
    SCOPED_TRACE(i);
    if (run[i].status == 0) {
      EXPECT_EQ(winner, -1) << "two runs made the one set";
      winner = i;
    } else {
      EXPECT_EQ(run[i].status, 1);  // waited, then refused: in use, or a volume set already
      EXPECT_TRUE(run[i].err().find("in use by another taq run") != std::string::npos ||
                  run[i].err().find("Can not UPDATE VOLUMED archives") != std::string::npos)
          << run[i].err();
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(names_in(dir, "vol"), std::vector<std::string>{"V" + std::to_string(winner) + ".BIN"});
  EXPECT_TRUE(e2e::temporary_files(dir).empty());
}

TEST(SharedDirectory, ManyRunsChangingNeighbouringArchivesKeepToTheirOwn) {
  e2e::temp_dir dir, logs, config;
  for (int i = 0; i < runs; ++i) dir.write("F" + std::to_string(i) + ".TXT", noise(30000 + 501 * i, 100 + i));
  // Half of the archives exist already and are updated, half are new.
  for (int i = 0; i < runs; i += 2) {
    dir.write("OLD" + std::to_string(i) + ".TXT", "old\n");
    ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc" + std::to_string(i), "OLD" + std::to_string(i) + ".TXT"}).status, 0);
  }
  background_run run[runs];
  for (int i = 0; i < runs; ++i)
    run[i].start(dir, logs, i, {"a", "arc" + std::to_string(i), "F" + std::to_string(i) + ".TXT"}, config.path());
  for (background_run& r : run) r.finish();
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run[i].status, 0) << run[i].err();
    std::vector<std::string> expected{"F" + std::to_string(i) + ".TXT"};
    if (i % 2 == 0) expected.insert(expected.begin(), "OLD" + std::to_string(i) + ".TXT");
    EXPECT_EQ(names_in(dir, "arc" + std::to_string(i)), expected);
    expect_tests_clean(dir, "arc" + std::to_string(i));
  }
  EXPECT_TRUE(e2e::temporary_files(dir).empty());
}

using test_support::held_lock;

TEST(SharedDirectory, ChangesOfALockedArchiveWaitThenStopChangingNothing) {
  e2e::temp_dir dir, logs, config;
  dir.write("A.TXT", "alpha\n");
  dir.write("B.TXT", "beta\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "A.TXT"}).status, 0);
  const std::string before = dir.read("ARC.TAQ");
  held_lock lock(dir.file("ARC.TAQ"));
  ASSERT_GE(lock.fd, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"a", "arc", "B.TXT"}, {"m", "arc", "B.TXT"}, {"d", "arc", "A.TXT"}, {"k", "arc"}};
  std::vector<background_run> run(commands.size());
  for (size_t i = 0; i < commands.size(); ++i)
    run[i].start(dir, logs, static_cast<int>(i), commands[i], config.path());
  for (background_run& r : run) r.finish();
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i][0]);
    EXPECT_EQ(run[i].status, 1);
    EXPECT_NE(run[i].err().find(": in use by another taq run"), std::string::npos) << run[i].err();
  }
  EXPECT_EQ(dir.read("ARC.TAQ"), before);
  EXPECT_TRUE(dir.exists("B.TXT"));
  EXPECT_TRUE(e2e::temporary_files(dir).empty());
}

// The symbolic links in /proc of a process's open files, as text.
std::string open_files_of(pid_t pid) {
  std::string out;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
    out += fs::read_symlink(e.path(), ignored).string() + "\n";
  return out;
}

TEST(SharedDirectory, ArchiveReplacedWhileWaitingForTheLockIsTheOneChanged) {
  e2e::temp_dir dir, logs, config;
  dir.write("A.TXT", "alpha\n");
  dir.write("B.TXT", "beta\n");
  dir.write("C.TXT", "gamma\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "A.TXT"}).status, 0);
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "next", "B.TXT"}).status, 0);
  background_run run;
  {
    held_lock lock(dir.file("ARC.TAQ"));
    ASSERT_GE(lock.fd, 0);
    run.start(dir, logs, 0, {"a", "arc", "C.TXT"}, config.path());
    // Once the run has the old archive open it waits for the lock; then another run's
    // archive takes the name, as a finished update would put it there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (open_files_of(run.pid).find(dir.file("ARC.TAQ")) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(std::rename(dir.file("NEXT.TAQ").c_str(), dir.file("ARC.TAQ").c_str()), 0);
  }
  run.finish();
  EXPECT_EQ(run.status, 0) << run.err();
  EXPECT_EQ(names_in(dir, "arc"), (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST(SharedDirectory, LinkAtTheOldTemporaryNameIsNeverFollowed) {
  e2e::temp_dir dir, outside;
  outside.write("victim", "precious\n");
  dir.write("A.TXT", "alpha\n");
  dir.write("B.TXT", "beta\n");
  ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("TAQ_1890.)1(").c_str()), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"a", "arc", "A.TXT"},   // new archive
      {"a", "arc", "*.TXT"},   // update
      {"m", "arc", "B.TXT"},   // move into it
      {"d", "arc", "A.TXT"},   // delete from it
      {"k", "arc"},            // lock it
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + " " + command.back());
    e2e::taq_options options;
    options.stdin_bytes = command[0] == "k" ? "\r" : "";
    const e2e::taq_result r = e2e::run_taq_in(dir, command, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outside.read("victim"), "precious\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("TAQ_1890.)1(").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(names_in(dir, "arc"), std::vector<std::string>{"B.TXT"});
  expect_tests_clean(dir, "arc");
}

TEST(SharedDirectory, NewArchiveKilledBeforeItIsCompleteLeavesNothingUnderItsName) {
  e2e::temp_dir dir, logs, config;
  for (int i = 0; i < 4; ++i) dir.write("BIG" + std::to_string(i) + ".BIN", noise(3000000, 7 + i));
  background_run run;
  run.start(dir, logs, 0, {"a", "-m7", "new", "*.BIN"}, config.path());
  // Stopped once its temporary file holds entry data: well before the end of the add.
  const bool stopped = stop_when(run.pid, [&] {
    const std::vector<std::string> temp = e2e::temporary_files(dir);
    std::error_code ignored;
    return temp.size() == 1 && fs::file_size(dir.file(temp[0]), ignored) > 100000;
  });
  ASSERT_TRUE(stopped) << "the add ended before it could be stopped";
  wait_stopped(run.pid);
  EXPECT_FALSE(dir.exists("NEW.TAQ"));
  kill(run.pid, SIGKILL);
  run.finish();
  EXPECT_EQ(run.status, -1);
  EXPECT_FALSE(dir.exists("NEW.TAQ")) << "a killed add leaves no archive that lists as empty";
  for (const std::string& temp : e2e::temporary_files(dir)) fs::remove(dir.file(temp));
  const e2e::taq_result again = e2e::run_taq_in(dir, {"a", "new", "*.BIN"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(names_in(dir, "new").size(), 4u);
  // Private while it was written, the finished archive has the mode of any new file.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("NEW.TAQ").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(SharedDirectory, FileThatChangesSizeWhilePackedGetsAnHonestEntry) {
  struct row {
    const char* what;
    void (*change)(const std::string& path);
  } rows[] = {
      {"shrinks", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000000), 0); }},
      {"grows",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << noise(500000, 99);
       }},
  };
  for (const row& r : rows)
    for (const bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (threaded ? ", packed ahead on a worker" : ", one thread"));
      e2e::temp_dir dir, logs, config;
      const std::string original = noise(6000000, 3);
      dir.write("DATA.BIN", original);
      background_run run;
      run.start(dir, logs, 0, {"a", "-m7", "arc", "DATA.BIN"}, config.path(),
                {threaded ? "TAQ_THREADS=4" : "TAQ_THREADS=1"});
      // Stopped once the file's length has been taken: one thread has written the entry's
      // record, a worker has the file and the unnamed file its image spills into.
      ASSERT_TRUE(stop_when(run.pid, [&] {
        if (threaded) return e2e::holds_unnamed_file(run.pid, dir.path());
        const std::vector<std::string> temp = e2e::temporary_files(dir);
        std::error_code ignored;
        return temp.size() == 1 && fs::file_size(dir.file(temp[0]), ignored) >= 12 + 20 + 8;
      })) << "the add ended before it could be stopped";
      wait_stopped(run.pid);
      r.change(dir.file("DATA.BIN"));
      kill(run.pid, SIGCONT);
      run.finish();
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err().find("DATA.BIN"), std::string::npos) << run.err();
      // The entry says exactly what it holds: a leading part of the file, with its size.
      const listed_entry e = listed(dir, "arc", "DATA.BIN");
      ASSERT_GT(e.size, 0);
      expect_tests_clean(dir, "arc");
      fs::create_directory(dir.file("out"));
      ASSERT_EQ(e2e::run_taq_in(dir, {"e", "arc", "DATA.BIN", "out/"}).status, 0);
      const std::string extracted = dir.read("out/DATA.BIN");
      EXPECT_EQ(static_cast<long>(extracted.size()), e.size);
      EXPECT_EQ(extracted, original.substr(0, extracted.size()));
    }
}

}  // namespace
