// End-to-end tests of updating an existing archive with a, u and f: replaced entries
// stored once, deleted files copied unchanged, the header carried over, protected
// archives refused, and an update killed half-way leaving the old archive intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_taq.h"
#include "engine/engine.h"
#include "engine/format.h"

namespace {

// One archive entry as the tests see it, parsed by the tests themselves straight from the
// archive's bytes. A test takes a list of these before and after an update: replaced entries are
// judged by header.crc and header.unpacked_size, copied ones by comparing image byte for byte.
struct entry_view {
  entry_header header;
  std::string name;
  std::string image;  // record, name and packed data
};

// Walks the entries by adding up their lengths. With a 12-byte archive header, a first entry of 20
// header bytes, a 5-byte name and 8 packed bytes has entry_length 33, so the next one starts at
// 45.
std::vector<entry_view> entries_of(const std::string& archive) {
  std::vector<entry_view> out;
  size_t at = archive_header_size;
  while (at + entry_header_size <= archive.size()) {
    entry_view e;
    e.header = entry_from_bytes(reinterpret_cast<const uint8_t*>(archive.data() + at));
    const size_t end = at + e.header.entry_length;
    // A length shorter than its own header would stall the walk (0 would loop forever), and one
    // past the end would cut a partial image. Either ends the list early, which the callers'
    // checks on the number of entries then show.
    if (e.header.entry_length < entry_header_size || end > archive.size()) break;
    e.name = archive.substr(at + entry_header_size, e.header.name_length);
    e.image = archive.substr(at, e.header.entry_length);
    out.push_back(e);
    at = end;
  }
  return out;
}

// Gives the first match or null. The pointer reaches into the caller's vector, so that vector must
// outlive it and stay unchanged.
const entry_view* find(const std::vector<entry_view>& entries, const std::string& name) {
  for (const entry_view& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Tells an entry replaced in place from one appended beside its old version, which find() alone
// would not notice.
int count(const std::vector<entry_view>& entries, const std::string& name) {
  int n = 0;
  for (const entry_view& e : entries) n += e.name == name;
  return n;
}

// crc32_register works on the raw register, so the starting value of all ones and the final
// inversion are applied here to get the value an entry header stores.
uint32_t crc_of(const std::string& text) {
  return crc32_register(0xFFFFFFFFu, text.data(), static_cast<uint32_t>(text.size())) ^ 0xFFFFFFFFu;
}

// The archive holds `name` as a packing of `text`.
void expect_packed(const std::vector<entry_view>& entries, const std::string& name, const std::string& text) {
  SCOPED_TRACE(name);
  // The ASSERT leaves this helper when the entry is missing or doubled, so the find() calls below
  // cannot give null. The calling test itself goes on.
  ASSERT_EQ(count(entries, name), 1);
  // CRC and size come from the header; nothing is unpacked. They still tell versions apart, since
  // the tests write different text for each one.
  EXPECT_EQ(find(entries, name)->header.crc, crc_of(text));
  EXPECT_EQ(find(entries, name)->header.unpacked_size, text.size());
}

// True when process `pid` has one of the files F<first>.TXT .. F<last>.TXT of `dir` open.
bool packs_a_file_from(pid_t pid, int first, int last, const std::string& dir) {
  // With an error code the iterator starts out empty when the process is already gone, so the
  // answer is false instead of an exception.
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ignored;
    // A descriptor may be closed between listing and reading its link. The path is then empty and
    // matches no file.
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    for (int i = first; i <= last; ++i)
      if (target == dir + "/F" + std::to_string(i) + ".TXT") return true;
  }
  return false;
}

void expect_no_temporary(const e2e::temp_dir& dir) { EXPECT_TRUE(e2e::temporary_files(dir).empty()); }

TEST(UpdateCommand, EveryCommandWordReplacesExistingEntriesOnce) {
  for (const char* word : {"a", "u", "f"}) {
    SCOPED_TRACE(word);
    e2e::temp_dir dir;
    dir.write("A.TXT", "first A\n");
    dir.write("B.TXT", "first B\n");
    dir.write("GONE.TXT", "a file deleted before the update\n");
    e2e::taq_result made = e2e::run_taq_in(dir, {"a", "arc", "*.*"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Kept so that the entry of the deleted file can be compared byte for byte after the update.
    const std::vector<entry_view> before = entries_of(dir.read("ARC.TAQ"));

    dir.write("A.TXT", "second A, longer than the first\n");
    std::filesystem::remove(dir.file("GONE.TXT"));
    dir.write("NEW.TXT", "new to the archive\n");
    const e2e::taq_result r = e2e::run_taq_in(dir, {word, "arc", "*.*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("UpDating TAQ Archive "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Skipping  GONE.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Replacing "), std::string::npos) << r.out;

    const std::vector<entry_view> after = entries_of(dir.read("ARC.TAQ"));
    // Three old entries, GONE.TXT among them, plus NEW.TXT. Replacing by appending would give
    // more.
    ASSERT_EQ(after.size(), 4u);
    expect_packed(after, "A.TXT", "second A, longer than the first\n");
    expect_packed(after, "B.TXT", "first B\n");
    expect_packed(after, "NEW.TXT", "new to the archive\n");
    ASSERT_TRUE(find(after, "GONE.TXT"));
    EXPECT_EQ(find(after, "GONE.TXT")->image, find(before, "GONE.TXT")->image);  // copied unchanged
    // Old entries keep their order; new files follow them.
    EXPECT_EQ(after[3].name, "NEW.TXT");
    expect_no_temporary(dir);
  }
}

TEST(UpdateCommand, ChosenDirectoryReplacesItsEntriesAndAppendsNewOnes) {
  e2e::temp_dir dir;
  dir.write("SUB/X.TXT", "first X\n");
  dir.write("SUB/DEEP/Y.TXT", "first Y\n");
  dir.write("SUB/GONE.TXT", "to be deleted\n");
  dir.write("TOP.TXT", "outside SUB\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", "arc", "sub/*.*"}).status, 0);
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "top.txt"}).status, 0);
  const std::vector<entry_view> before = entries_of(dir.read("ARC.TAQ"));
  ASSERT_EQ(before.size(), 4u);

  dir.write("SUB/X.TXT", "second X\n");
  dir.write("SUB/DEEP/Y.TXT", "second Y\n");
  dir.write("SUB/NEW.TXT", "new in SUB\n");
  dir.write("TOP.TXT", "changed, but not chosen\n");
  std::filesystem::remove(dir.file("SUB/GONE.TXT"));
  const e2e::taq_result r = e2e::run_taq_in(dir, {"u", "-r", "arc", "sub/*.*"});
  EXPECT_EQ(r.status, 0) << r.err;

  const std::vector<entry_view> after = entries_of(dir.read("ARC.TAQ"));
  // The four old entries plus SUB\NEW.TXT. Stored names use backslashes although the command line
  // has slashes.
  ASSERT_EQ(after.size(), 5u) << r.out;
  expect_packed(after, "SUB\\X.TXT", "second X\n");
  expect_packed(after, "SUB\\DEEP\\Y.TXT", "second Y\n");
  expect_packed(after, "SUB\\NEW.TXT", "new in SUB\n");
  EXPECT_EQ(find(after, "SUB\\GONE.TXT")->image, find(before, "SUB\\GONE.TXT")->image);
  EXPECT_EQ(find(after, "TOP.TXT")->image, find(before, "TOP.TXT")->image);
  expect_no_temporary(dir);
}

TEST(UpdateCommand, HeaderCommentAndPermissionsCarryOver) {
  e2e::temp_dir dir;
  dir.write("NOTE.CMT", "line one\r\nline two\r\nline three\r\n");
  dir.write("A.TXT", "first A\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-c'note.cmt'", "arc", "a.txt"}).status, 0);
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so finding it again
  // afterwards means the mode was carried over.
  ASSERT_EQ(chmod(dir.file("ARC.TAQ").c_str(), 0640), 0);
  const std::string before = dir.read("ARC.TAQ");
  const std::vector<entry_view> old_entries = entries_of(before);
  ASSERT_FALSE(old_entries.empty());
  // The comment is stored as an ordinary entry named COMMENT at the front, which is why an archive
  // of one file has two entries below.
  ASSERT_EQ(old_entries[0].name, "COMMENT");

  dir.write("A.TXT", "second A\n");
  const e2e::taq_result r = e2e::run_taq_in(dir, {"u", "arc", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string after = dir.read("ARC.TAQ");
  EXPECT_EQ(after.substr(0, 12), before.substr(0, 12));  // comment flag and lock byte 100 included
  const std::vector<entry_view> new_entries = entries_of(after);
  ASSERT_EQ(new_entries.size(), 2u);
  EXPECT_EQ(new_entries[0].image, old_entries[0].image);
  expect_packed(new_entries, "A.TXT", "second A\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("ARC.TAQ").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(UpdateCommand, ProtectedOrPasswordUpdatesAreRefusedAndChangeNothing) {
  // One refused update: the arguments that make the archive, then those of the update that must
  // fail.
  struct row {
    const char* what;
    std::vector<std::string> make;
    std::vector<std::string> update;
  };
  const row rows[] = {
      {"protected archive", {"a", "-p'secret'", "arc", "a.txt"}, {"u", "arc", "a.txt"}},
      {"protected archive with its password",
       {"a", "-p'secret'", "arc", "a.txt"},
       {"u", "-p'secret'", "arc", "a.txt"}},
      {"plain archive with a password", {"a", "arc", "a.txt"}, {"u", "-p'secret'", "arc", "a.txt"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    e2e::temp_dir dir;
    dir.write("A.TXT", "first A\n");
    ASSERT_EQ(e2e::run_taq_in(dir, r.make).status, 0);
    const std::string before = dir.read("ARC.TAQ");
    // The file must differ from its entry, or an update that wrongly went through could go
    // unnoticed in the comparison of the archive's bytes.
    dir.write("A.TXT", "second A\n");
    const e2e::taq_result result = e2e::run_taq_in(dir, r.update);
    EXPECT_EQ(result.status, 1);
    // These refusals come after the update has been announced, unlike that of a locked archive,
    // where this line must not appear.
    EXPECT_NE(result.out.find("UpDating TAQ Archive "), std::string::npos) << result.out;
    EXPECT_FALSE(result.err.empty());
    // The password from the command line must not be echoed in the output.
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
    EXPECT_EQ(dir.read("ARC.TAQ"), before);
    expect_no_temporary(dir);
  }
}

TEST(UpdateCommand, LockedArchiveIsRefusedBeforeTheUpdate) {
  e2e::temp_dir dir;
  dir.write("A.TXT", "first A\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "a.txt"}).status, 0);
  std::string image = dir.read("ARC.TAQ");
  image[9] = 101;  // the lock byte; the header check byte leaves it out
  dir.write("ARC.TAQ", image);
  dir.write("A.TXT", "second A\n");
  const e2e::taq_result r = e2e::run_taq_in(dir, {"u", "arc", "a.txt"});
  EXPECT_EQ(r.status, 1);
  // The missing line shows that the lock is checked before the update is announced.
  EXPECT_EQ(r.out.find("UpDating TAQ Archive "), std::string::npos);
  EXPECT_EQ(dir.read("ARC.TAQ"), image);
  expect_no_temporary(dir);
}

TEST(UpdateCommand, MovedFilesGoOnlyOnceTheNewArchiveIsInPlace) {
  e2e::temp_dir dir;
  dir.write("A.TXT", "first A\n");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "a.txt"}).status, 0);
  dir.write("A.TXT", "second A\n");
  dir.write("NEW.TXT", "new\n");
  const e2e::taq_result r = e2e::run_taq_in(dir, {"m", "arc", "*.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("A.TXT"));
  EXPECT_FALSE(dir.exists("NEW.TXT"));
  const std::vector<entry_view> after = entries_of(dir.read("ARC.TAQ"));
  ASSERT_EQ(after.size(), 2u);
  expect_packed(after, "A.TXT", "second A\n");
  expect_packed(after, "NEW.TXT", "new\n");

  // A refused update moves nothing.
  dir.write("B.TXT", "kept\n");
  // The earlier files have been moved away, so *.txt now matches just B.TXT. The password makes
  // the update refused, and the source file has to survive that.
  ASSERT_EQ(e2e::run_taq_in(dir, {"m", "-p'secret'", "arc", "*.txt"}).status, 1);
  EXPECT_TRUE(dir.exists("B.TXT"));
  expect_no_temporary(dir);
}

// An update killed at a random moment: the archive's name holds the old archive, byte
// for byte, however far the temporary file had grown.
TEST(UpdateCommand, KilledUpdateLeavesTheOldArchiveIntact) {
  e2e::temp_dir dir;
  // F0 to F39 are in the old archive; F40 to F79 are new in the update. The split lets the test
  // tell from an open file how far the run has come.
  const int files = 40;
  auto contents = [](int i, int round) {
    std::string text;
    // The round goes into the seed, so the same file gets other records in round 1 than in round
    // 0. The unsigned arithmetic wraps, which is harmless here.
    uint32_t x = static_cast<uint32_t>(i * 2654435761u + round);
    while (text.size() < 400000) {
      x = x * 1103515245u + 12345u;
      text += "record " + std::to_string(x % 1000003) + " of file " + std::to_string(i) + "\n";
    }
    return text;
  };
  for (int i = 0; i < files; ++i) dir.write("F" + std::to_string(i) + ".TXT", contents(i, 0));
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-m7", "arc", "*.*"}).status, 0);
  const std::string before = dir.read("ARC.TAQ");
  // Every entry replaced, then as many new files appended: the kill comes while
  // appending, after the old entries have all been rewritten.
  for (int i = 0; i < 2 * files; ++i) dir.write("F" + std::to_string(i) + ".TXT", contents(i, 1));

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves by _exit on failure, so it does not run the parent's test teardown or flush
    // copied output buffers.
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(127);
    execl(TAQ_BINARY, TAQ_BINARY, "u", "-m7", "arc", "*.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Kill it once it is seen packing a new file, which comes after the old entries have
  // all been rewritten. It is stopped and looked at again first, so the kill cannot come
  // after it moved on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool killed_in_the_middle = false;
  // Once the child has been waited for, its pid may belong to another process, so this flag bars
  // further signals and waits.
  bool reaped = false;
  int status = 0;
  while (!killed_in_the_middle && !reaped && std::chrono::steady_clock::now() < deadline) {
    if (packs_a_file_from(pid, files, 2 * files - 1, dir.path())) {
      kill(pid, SIGSTOP);
      int stopped = 0;
      // WUNTRACED makes the wait return on a stop as well as on an end. If the run ended before
      // the stop took hold, this call has already collected its status.
      waitpid(pid, &stopped, WUNTRACED);
      if (!WIFSTOPPED(stopped)) {
        status = stopped;
        reaped = true;
      } else if (packs_a_file_from(pid, files, 2 * files - 1, dir.path())) {
        // SIGKILL also ends a stopped process, so the run gets no chance to go on or clean up.
        killed_in_the_middle = kill(pid, SIGKILL) == 0;
      } else {
        kill(pid, SIGCONT);  // between two files: look again
      }
    } else if (waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!reaped) {
    // Reached when the deadline passed with the run still going. It is ended here so that the wait
    // below cannot hang.
    if (!killed_in_the_middle) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Checked after the child is collected, because a failing ASSERT leaves the test at once. It
  // also fails when the run finished, or never started, before a new file was seen open.
  ASSERT_TRUE(killed_in_the_middle) << "the update was never seen packing a new file";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(dir.read("ARC.TAQ"), before);

  // The next update starts afresh beside the killed run's temporary file, which it
  // neither packs nor touches (for all it knows another run is still writing it).
  const std::vector<std::string> left = e2e::temporary_files(dir);
  // The killed run had no chance to remove its temporary file, so exactly one must be there.
  ASSERT_EQ(left.size(), 1u);
  const std::string left_bytes = dir.read(left[0]);
  const e2e::taq_result again = e2e::run_taq_in(dir, {"u", "arc", "*.*"});
  EXPECT_EQ(again.status, 0) << again.err;
  const std::vector<entry_view> after = entries_of(dir.read("ARC.TAQ"));
  // 40 replaced and 40 new entries make 80. An 81st would mean that the leftover file had been
  // packed through *.*.
  EXPECT_EQ(after.size(), static_cast<size_t>(2 * files));
  EXPECT_EQ(e2e::temporary_files(dir), left);
  EXPECT_EQ(dir.read(left[0]), left_bytes);
}

}  // namespace
