// End-to-end tests of how x and e replace files: an existing file is replaced only by a
// complete, checked one (wrong password, damaged entry, wrong length, missing volume,
// a kill in the middle all leave it as it was), with its permission bits kept; what is
// not a writable regular file is not replaced; aliases are named with their host names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "e2e/key_feeder.h"
#include "e2e/run_taq.h"
#include "ops/extract_test_support.h"

namespace {

using namespace extract_test;
namespace fs = std::filesystem;

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The program's temporary files in a directory.
std::vector<std::string> temporary_files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : names_in(dir))
    if (name.size() == 12 && name.rfind("TQ", 0) == 0 && name.substr(8) == ".)1(") out.push_back(name);
  return out;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

mode_t current_umask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool has_line_ending(const std::string& out, const std::string& name, const std::string& verdict) {
  size_t at = 0;
  while ((at = out.find(name, at)) != std::string::npos) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.size() >= verdict.size() && line.substr(line.size() - verdict.size()) == verdict) return true;
    ++at;
  }
  return false;
}

TEST(extract_replace, only_a_checked_entry_replaces_an_existing_file) {
  const std::string data = sample_text(70000, 7);
  const built_archive plain = build_archive({{"B.TXT", data}});
  const built_archive secret = build_archive({{"B.TXT", data}}, archive_options{.level = 3, .commented = false, .password = "right"});
  struct row {
    const char* name;
    std::function<bytes()> make;
    std::vector<std::string> switches;
    bool good;
  } rows[] = {
      {"intact", [&] { return plain.image; }, {}, true},
      {"right password", [&] { return secret.image; }, {"-p'right'"}, true},
      {"wrong password", [&] { return secret.image; }, {"-p'wrong'"}, false},
      {"no password", [&] { return secret.image; }, {}, false},
      {"flipped bit in the packed data",
       [&] {
         bytes b = plain.image;
         b[plain.places[0].data + 200] ^= 0x04;
         return b;
       },
       {}, false},
      {"cut short in the packed data",
       [&] { return bytes(plain.image.begin(), plain.image.begin() + static_cast<long>(plain.places[0].data + 900)); },
       {}, false},
      // The CRC-32 matches, but the header promises one byte more, or one less.
      {"size one byte more",
       [&] {
         built_archive a = plain;
         set_unpacked_size(a, 0, static_cast<uint32_t>(data.size() + 1));
         return a.image;
       },
       {}, false},
      {"size one byte less",
       [&] {
         built_archive a = plain;
         set_unpacked_size(a, 0, static_cast<uint32_t>(data.size() - 1));
         return a.image;
       },
       {}, false},
  };
  for (const row& r : rows) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (existing ? ", over an existing file" : ", to a new name"));
      e2e::temp_dir dir;
      write_file(dir.file("t.taq"), r.make());
      dir.make_dir("out");
      if (existing) dir.write("out/B.TXT", "old contents");
      std::vector<std::string> args = {"x", "-o+"};
      args.insert(args.end(), r.switches.begin(), r.switches.end());
      args.insert(args.end(), {dir.file("t.taq"), "*.*", dir.file("out") + "/"});
      const e2e::taq_result x = e2e::run_taq_in(dir, args);
      EXPECT_EQ(x.status, r.good ? 0 : 1) << x.out << x.err;
      EXPECT_TRUE(has_line_ending(x.out, "\\B.TXT ", r.good ? "Ok!" : "BAD!")) << x.out;
      if (r.good) {
        EXPECT_EQ(dir.read("out/B.TXT"), data);
      } else if (existing) {
        EXPECT_EQ(dir.read("out/B.TXT"), "old contents");
        EXPECT_NE(x.err.find("not written: "), std::string::npos) << x.err;
      }
      // Nothing else is left: no partial file, no temporary file.
      EXPECT_EQ(names_in(dir.file("out")),
                (r.good || existing ? std::vector<std::string>{"B.TXT"} : std::vector<std::string>{}));
    }
    // Testing gives the same verdict.
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), r.make());
    std::vector<std::string> args = {"t"};
    args.insert(args.end(), r.switches.begin(), r.switches.end());
    args.push_back(dir.file("t.taq"));
    const e2e::taq_result t = e2e::run_taq_in(dir, args);
    EXPECT_EQ(t.status, r.good ? 0 : 1) << t.out;
    EXPECT_TRUE(has_line_ending(t.out, "Testing  B.TXT ", r.good ? "Ok!" : "BAD!")) << t.out;
  }
}

TEST(extract_replace, a_replaced_file_keeps_its_permission_bits_and_a_new_one_follows_the_umask) {
  const built_archive a = build_archive({{"A.TXT", "new A"}, {"B.TXT", "new B"}, {"C.TXT", "new C"}});
  e2e::temp_dir dir;
  write_file(dir.file("t.taq"), a.image);
  dir.write("out/A.TXT", "old A");
  dir.write("out/B.TXT", "old B");
  ASSERT_EQ(chmod(dir.file("out/A.TXT").c_str(), 0604), 0);
  ASSERT_EQ(chmod(dir.file("out/B.TXT").c_str(), 0750), 0);
  // Root may give a file away: a replaced file then keeps its owner, as it did when it
  // was overwritten in place.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.file("out/A.TXT").c_str(), 4321, 4322), 0);
  }
  const e2e::taq_result x = e2e::run_taq_in(dir, {"e", "-y", dir.file("t.taq"), "*.*", dir.file("out") + "/"});
  ASSERT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(dir.read("out/A.TXT"), "new A");
  EXPECT_EQ(dir.read("out/B.TXT"), "new B");
  EXPECT_EQ(mode_of(dir.file("out/A.TXT")), 0604u);
  EXPECT_EQ(mode_of(dir.file("out/B.TXT")), 0750u);
  EXPECT_EQ(mode_of(dir.file("out/C.TXT")), 0666u & ~current_umask());
  if (root) {
    struct stat st {};
    ASSERT_EQ(stat(dir.file("out/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST(extract_replace, what_is_not_a_writable_regular_file_is_not_replaced) {
  const built_archive a = build_archive({{"A.TXT", "from the archive"}});
  const bool root = geteuid() == 0;  // root may write a read-only file, as before
  struct row {
    const char* name;
    std::function<void(const e2e::temp_dir&)> plant;
    bool replaced;
  } rows[] = {
      {"a directory", [](const e2e::temp_dir& d) { d.make_dir("out/A.TXT/inside"); }, false},
      {"a fifo", [](const e2e::temp_dir& d) { ASSERT_EQ(mkfifo(d.file("out/A.TXT").c_str(), 0644), 0); }, false},
      {"a link to a file outside",
       [](const e2e::temp_dir& d) {
         d.write("elsewhere.txt", "outside");
         fs::create_symlink(d.file("elsewhere.txt"), d.file("out/A.TXT"));
       },
       false},
      {"a read-only file",
       [](const e2e::temp_dir& d) {
         d.write("out/A.TXT", "read-only");
         ASSERT_EQ(chmod(d.file("out/A.TXT").c_str(), 0444), 0);
       },
       root},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    dir.make_dir("out");
    r.plant(dir);
    const fs::file_type type_before = fs::symlink_status(dir.file("out/A.TXT")).type();
    const e2e::taq_result x = e2e::run_taq_in(dir, {"e", "-o+", dir.file("t.taq"), "*.*", dir.file("out") + "/"});
    EXPECT_EQ(x.signal, 0);
    EXPECT_EQ(x.status, r.replaced ? 0 : 1) << x.out << x.err;
    if (r.replaced) {
      EXPECT_EQ(dir.read("out/A.TXT"), "from the archive");
      EXPECT_EQ(mode_of(dir.file("out/A.TXT")), 0444u);
    } else {
      EXPECT_EQ(fs::symlink_status(dir.file("out/A.TXT")).type(), type_before);
      EXPECT_NE(x.err.find("Can not create the file: C:"), std::string::npos) << x.err;
    }
    if (std::string(r.name) == "a link to a file outside") {
      EXPECT_EQ(dir.read("elsewhere.txt"), "outside");
    }
    if (std::string(r.name) == "a read-only file" && !r.replaced) {
      EXPECT_EQ(dir.read("out/A.TXT"), "read-only");
    }
    EXPECT_TRUE(temporary_files_in(dir.file("out")).empty());
  }
}

TEST(extract_replace, a_target_under_an_alias_is_named_with_its_host_name) {
  const built_archive a = build_archive({{"LONGNA~1.TXT", "new contents"}});
  struct row {
    const char* name;
    std::vector<std::string> switches;
    bool directory;        // the host name is a directory, not a file
    const char* after;     // of longname_beta.txt (a file)
    const char* said;      // on standard error, before the path
    int status;
  } rows[] = {
      {"input ended", {}, false, "old contents", "taq: no answer (input ended), existing file kept: ", 1},
      {"a directory under the alias", {"-o+"}, true, nullptr, "taq: Can not create the file: ", 1},
      {"o+ replaces the host file itself", {"-o+"}, false, "new contents", nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), a.image);
    if (r.directory)
      dir.make_dir("out/longname_beta.txt");
    else
      dir.write("out/longname_beta.txt", "old contents");
    std::vector<std::string> args = {"e"};
    args.insert(args.end(), r.switches.begin(), r.switches.end());
    args.insert(args.end(), {dir.file("t.taq"), "*.*", dir.file("out") + "/"});
    const e2e::taq_result x = e2e::run_taq_in(dir, args);
    EXPECT_EQ(x.status, r.status) << x.out << x.err;
    if (r.after) {
      EXPECT_EQ(dir.read("out/longname_beta.txt"), r.after);
    }
    EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"longname_beta.txt"});
    if (r.said) {
      EXPECT_NE(x.err.find(r.said), std::string::npos) << x.err;
      EXPECT_NE(x.err.find("\\OUT\\LONGNA~1.TXT (longname_beta.txt)\n"), std::string::npos) << x.err;
      if (r.status == 1 && r.switches.empty()) {  // the question itself, echoed since no box is seen
        EXPECT_NE(x.err.find("LONGNA~1.TXT (longname_beta.txt): Already Exists, OVERWRITE ?"), std::string::npos)
            << x.err;
      }
    } else {
      EXPECT_EQ(x.err, "");
    }
  }
}

// A volume set whose second volume is missing: decoding BIG.BIN stops in the middle at
// the " Unable to find TAQ Volume " box, which waits for a key. There the test looks:
// the decoded part sits in a temporary file, the old BIG.BIN is untouched. Then it
// either answers the box or kills taq.
class extract_interrupted : public ::testing::Test {
 protected:
  e2e::temp_dir dir;
  std::string big;

  void SetUp() override {
    std::mt19937 gen(5);
    big.resize(130000);
    for (char& c : big) c = static_cast<char>(gen());
    dir.write("in/big.bin", big);
    e2e::taq_options options;
    options.cwd = dir.file("in");
    const e2e::taq_result r = e2e::run_taq({"a", "-v2", dir.file("arc"), "big.bin"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(dir.exists("ARC.X00"));
    fs::remove(dir.file("ARC.X00"));
    dir.write("out/BIG.BIN", "the old BIG.BIN");
    ASSERT_EQ(chmod(dir.file("out/BIG.BIN").c_str(), 0640), 0);
  }

  // Starts x, takes the first reading mode, and waits at the missing volume's box.
  void run_to_the_missing_volume(e2e::key_feeder& taq) {
    ASSERT_TRUE(taq.await_wait()) << "no reading-mode question";
    taq.give("\r");  // "Work ONLY with the inserted Files": BIG.BIN begins in ARC.TAQ
    ASSERT_TRUE(taq.await_wait()) << "no box for the missing volume";
    const std::vector<std::string> temps = temporary_files_in(dir.file("out"));
    ASSERT_EQ(temps.size(), 1u) << "the entry is being decoded into a temporary file";
    EXPECT_GT(fs::file_size(dir.file("out/" + temps[0])), 0u);
    EXPECT_EQ(dir.read("out/BIG.BIN"), "the old BIG.BIN");
  }
};

TEST_F(extract_interrupted, a_missing_volume_leaves_the_old_file_and_no_partial_one) {
  e2e::key_feeder taq({"x", "-y", dir.file("arc"), "*.*", dir.file("out") + "/"}, dir.path());
  run_to_the_missing_volume(taq);
  taq.give("\r");  // "Ok": the entry's data end here
  const e2e::answered_run done = taq.finish();
  EXPECT_EQ(done.status, 1) << done.out;
  EXPECT_TRUE(has_line_ending(done.out, "\\BIG.BIN ", "BAD!")) << done.out;
  EXPECT_EQ(dir.read("out/BIG.BIN"), "the old BIG.BIN");
  EXPECT_EQ(mode_of(dir.file("out/BIG.BIN")), 0640u);
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"BIG.BIN"});
}

TEST_F(extract_interrupted, a_stop_signal_in_the_middle_of_an_entry_removes_the_partial_file) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    e2e::key_feeder taq({"x", "-y", dir.file("arc"), "*.*", dir.file("out") + "/"}, dir.path());
    run_to_the_missing_volume(taq);
    taq.send(sig);
    const e2e::answered_run done = taq.finish();
    EXPECT_EQ(done.status, 128 + sig) << done.out << done.err;
    EXPECT_NE(done.err.find("Stopped in the middle, not written: C:"), std::string::npos) << done.err;
    EXPECT_EQ(dir.read("out/BIG.BIN"), "the old BIG.BIN");
    EXPECT_EQ(mode_of(dir.file("out/BIG.BIN")), 0640u);
    EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"BIG.BIN"});
  }
}

TEST_F(extract_interrupted, a_kill_in_the_middle_of_an_entry_leaves_the_old_file) {
  e2e::key_feeder taq({"x", "-y", dir.file("arc"), "*.*", dir.file("out") + "/"}, dir.path());
  run_to_the_missing_volume(taq);
  taq.send(SIGKILL);
  const e2e::answered_run done = taq.finish();
  EXPECT_EQ(done.signal, SIGKILL);
  // Nothing can run after SIGKILL: the temporary file stays, under its own name only.
  EXPECT_EQ(dir.read("out/BIG.BIN"), "the old BIG.BIN");
  EXPECT_EQ(mode_of(dir.file("out/BIG.BIN")), 0640u);
  EXPECT_EQ(temporary_files_in(dir.file("out")).size(), 1u);
}

}  // namespace
