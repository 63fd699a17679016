// End-to-end tests of adding and moving with the real binary: a real header tree packed
// with -r and checked by l, v, t and x; every level; move mode; file specs with and
// without a directory part; archives that must be left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "platform/clock.h"
#include "platform/dos_paths.h"

namespace {

using e2e::count_of;

namespace fs = std::filesystem;

// The regular, non-empty files below `root`, by host path relative to it.
std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink() && fs::file_size(e.path()) > 0)
      out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

int64_t mtime_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The modification time a file gets back from an archive: its own, as DOS keeps it.
int64_t as_dos_keeps_it(int64_t seconds) {
  uint16_t date = 0, time = 0;
  dos_pack_time(seconds, &date, &time);
  return dos_unpack_time(date, time);
}

class AddCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAQ_DRIVES");
    platform_init();
    dos_root = dos_path_of_host(dir.path());
    ASSERT_FALSE(dos_root.empty());
  }

  // The DOS name, relative to the temporary directory, that a host file is stored under.
  std::string stored_name_of(const std::string& host_relative) const {
    const std::string dos = dos_path_of_host(dir.file(host_relative));
    EXPECT_EQ(dos.compare(0, dos_root.size() + 1, dos_root + "\\"), 0) << dos;
    return dos.substr(dos_root.size() + 1);
  }
  // Where extraction into `out` puts the file stored as `stored`.
  std::string extracted_path(const std::string& out, std::string stored) const {
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return dir.file(out + "/" + cp437_to_utf8(stored));
  }

  // Every file of `sources` (host paths relative to the directory, as they were before
  // packing; `copies` holds their bytes when the originals are gone) came back from
  // the archive into `out` with its bytes and its time.
  void expect_extracted(const std::vector<std::string>& sources, const std::string& out,
                        const std::map<std::string, std::pair<std::string, int64_t>>& copies = {},
                        bool flat = false) const {
    for (const std::string& source : sources) {
      SCOPED_TRACE(source);
      std::string stored = stored_name_of_kept(source);
      if (flat) stored = stored.substr(stored.find_last_of('\\') + 1);
      const std::string target = extracted_path(out, stored);
      ASSERT_TRUE(fs::exists(target)) << target;
      auto kept = copies.find(source);
      const std::string bytes = kept != copies.end() ? kept->second.first : dir.read(source);
      const int64_t time = kept != copies.end() ? kept->second.second : mtime_of(dir.file(source));
      EXPECT_EQ(e2e_read(target), bytes);
      EXPECT_EQ(mtime_of(target), as_dos_keeps_it(time));
    }
  }

  std::string stored_name_of_kept(const std::string& source) const {
    auto known = stored_names.find(source);
    return known != stored_names.end() ? known->second : stored_name_of(source);
  }
  static std::string e2e_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  e2e::temp_dir dir;
  std::string dos_root;
  std::map<std::string, std::string> stored_names;  // for files gone from the disk
};

TEST_F(AddCommand, RealHeaderTreeRoundTripsThroughListTestAndExtract) {
  ASSERT_TRUE(fs::is_directory("/usr/include/linux"));
  fs::copy("/usr/include/linux", dir.file("linux"), fs::copy_options::recursive);
  const std::vector<std::string> sources = files_below(dir.file("linux"));
  std::vector<std::string> relative;
  for (const std::string& s : sources) relative.push_back("linux/" + s);
  ASSERT_GT(relative.size(), 100u);
  const std::string files = std::to_string(relative.size());

  e2e::taq_result add = e2e::run_taq_in(dir, {"a", "-r", "arc", "linux"});
  ASSERT_EQ(add.status, 0) << add.err;
  // (The temporary directory's own DOS alias may differ between processes, as other
  // temporary directories come and go in /tmp.)
  EXPECT_EQ(add.out.rfind("Creating TAQ Archive C:\\TMP\\", 0), 0u);
  EXPECT_NE(add.out.find("\\ARC.TAQ\n"), std::string::npos);
  EXPECT_NE(add.out.find("Building list :  " + files + " found,  0 excepted.\n"), std::string::npos);
  EXPECT_NE(add.out.find(" ■ Using  Normal  method.\n"), std::string::npos);
  EXPECT_NE(add.out.find("Done, " + files + " file(s) processed"), std::string::npos);
  EXPECT_EQ(count_of(add.out, " Adding    ") + count_of(add.out, " Storing   "), relative.size());

  e2e::taq_result list = e2e::run_taq_in(dir, {"l", "arc"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find(" Name                Size      Packed     Ratio     Date      Time    CRC-32\n"),
            std::string::npos);
  std::string separator;
  for (int i = 0; i < 78; ++i) separator += "─";
  EXPECT_EQ(count_of(list.out, "\n" + separator + "\n"), 2u);
  EXPECT_EQ(count_of(list.out, "%  "), relative.size());  // one line per entry
  EXPECT_NE(list.out.find(", " + files + " files"), std::string::npos);

  e2e::taq_result verbose = e2e::run_taq_in(dir, {"v", "arc"});
  EXPECT_EQ(verbose.status, 0);
  for (const std::string& source : relative) {
    SCOPED_TRACE(source);
    EXPECT_NE(verbose.out.find("\n " + cp437_to_utf8(stored_name_of(source)) + " "), std::string::npos);
  }

  e2e::taq_result test = e2e::run_taq_in(dir, {"t", "arc"});
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(count_of(test.out, "Ok!"), relative.size());
  EXPECT_EQ(count_of(test.out, "BAD!"), 0u);
  EXPECT_NE(test.out.find("Done, " + files + " file(s) processed"), std::string::npos);

  dir.make_dir("out");
  e2e::taq_result extract = e2e::run_taq_in(dir, {"x", "arc", "*.*", dir.file("out") + "/"});
  EXPECT_EQ(extract.status, 0) << extract.err;
  expect_extracted(relative, "out");
}

TEST_F(AddCommand, EveryLevelRoundTrips) {
  std::string text;
  for (const char* header : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h"})
    text += e2e_read(header);
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  dir.write("src/text.h", text);
  dir.write("src/noise.bin", noise);                   // stored blocks
  dir.write("src/runs.dat", std::string(200000, 'z'));  // long matches, a spinner
  dir.write("src/one.txt", "1");
  const std::vector<std::string> sources = {"src/text.h", "src/noise.bin", "src/runs.dat", "src/one.txt"};
  for (int level = 0; level <= 7; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = "L" + std::to_string(level);
    e2e::taq_result add = e2e::run_taq_in(dir, {"a", "-m" + std::to_string(level), archive, "src"});
    ASSERT_EQ(add.status, 0) << add.err;
    const char* names[] = {" Fastest", " Faster ", " Fast   ", " Normal ", " Good   ", " Better ", " Tight  ",
                           " Max    "};
    EXPECT_NE(add.out.find(std::string(" ■ Using ") + names[level] + " method.\n"), std::string::npos);
    const std::string out = "out" + std::to_string(level);
    dir.make_dir(out);
    e2e::taq_result extract = e2e::run_taq_in(dir, {"x", archive, "*.*", dir.file(out) + "/"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    expect_extracted(sources, out);
  }
  EXPECT_LT(fs::file_size(dir.file("L7.TAQ")), fs::file_size(dir.file("L0.TAQ")));
}

TEST_F(AddCommand, MoveDeletesSourcesAndKeepsEmptyFiles) {
  dir.write("keep/a.txt", "alpha\n");
  dir.write("keep/b.txt", std::string(3000, 'b'));
  dir.write("keep/deep/c.txt", "gamma\n");
  dir.write("keep/empty.txt", "");
  const std::vector<std::string> sources = {"keep/a.txt", "keep/b.txt", "keep/deep/c.txt"};
  std::map<std::string, std::pair<std::string, int64_t>> copies;
  for (const std::string& s : sources) {
    copies[s] = {dir.read(s), mtime_of(dir.file(s))};
    stored_names[s] = stored_name_of(s);
  }
  e2e::taq_result move = e2e::run_taq_in(dir, {"m", "-r", "moved", "keep"});
  ASSERT_EQ(move.status, 0) << move.err;
  for (const std::string& s : sources) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(dir.exists(s));
    // The progress line ends one column short of the window's edge, so the first blank of
    // the next line lands there and the rest wraps: the row reads " Deleting  NAME".
    EXPECT_NE(move.out.find("Deleting  " + cp437_to_utf8(stored_names[s]) + "\n"), std::string::npos);
  }
  EXPECT_TRUE(dir.exists("keep/empty.txt"));
  EXPECT_EQ(move.out.find("EMPTY.TXT"), std::string::npos);
  dir.make_dir("out");
  e2e::taq_result extract = e2e::run_taq_in(dir, {"x", "moved", "*.*", dir.file("out") + "/"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  expect_extracted(sources, "out", copies);
}

TEST_F(AddCommand, FileSpecWithAndWithoutDirectoryPart) {
  dir.write("docs/a.txt", "first\n");
  dir.write("docs/b.doc", "second\n");
  dir.write("docs/sub/c.txt", "third\n");
  dir.write("top.txt", "top\n");
  dir.write("top.doc", "other\n");

  e2e::taq_result with_dir = e2e::run_taq_in(dir, {"a", "-r", "withdir", "docs/*.txt"});
  ASSERT_EQ(with_dir.status, 0) << with_dir.err;
  e2e::taq_result listed = e2e::run_taq_in(dir, {"v", "withdir"});
  EXPECT_NE(listed.out.find("\n DOCS\\A.TXT "), std::string::npos);
  EXPECT_EQ(listed.out.find("C.TXT"), std::string::npos);  // subdirectories only with *.*
  EXPECT_EQ(listed.out.find("TOP.TXT"), std::string::npos);
  EXPECT_NE(listed.out.find(", 1 files"), std::string::npos);

  e2e::taq_result without = e2e::run_taq_in(dir, {"a", "-r", "nodir", "*.txt"});
  ASSERT_EQ(without.status, 0) << without.err;
  listed = e2e::run_taq_in(dir, {"v", "nodir"});
  EXPECT_NE(listed.out.find("\n TOP.TXT "), std::string::npos);
  EXPECT_EQ(listed.out.find("DOCS"), std::string::npos);
  EXPECT_NE(listed.out.find(", 1 files"), std::string::npos);

  dir.make_dir("out");
  e2e::taq_result extract = e2e::run_taq_in(dir, {"x", "withdir", "*.*", dir.file("out") + "/"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  expect_extracted({"docs/a.txt"}, "out");
  dir.make_dir("flat");
  extract = e2e::run_taq_in(dir, {"e", "withdir", "*.*", dir.file("flat") + "/"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  expect_extracted({"docs/a.txt"}, "flat", {}, true);
}

TEST_F(AddCommand, FileThatIsNotAnArchiveIsLeftAlone) {
  dir.write("a.txt", "alpha\n");
  dir.write("OTHER.TAQ", "plain text, not an archive\n");
  e2e::taq_result other = e2e::run_taq_in(dir, {"a", "other", "a.txt"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("not a TAQ archive"), std::string::npos);
  EXPECT_EQ(dir.read("OTHER.TAQ"), "plain text, not an archive\n");
}

}  // namespace
