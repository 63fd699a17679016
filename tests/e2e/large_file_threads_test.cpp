// One large file packed on several threads: the real binary writes the archive, lines
// and volumes that TAQ_THREADS=1 writes, and the archive unpacks to the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_taq.h"

namespace {

namespace fs = std::filesystem;

// Real files of this machine joined: headers, then programs, to a little over the size
// from which a file is parsed on all threads.
std::string large_file() {
  std::string out;
  for (const char* dir : {"/usr/include", "/usr/bin"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      if (out.size() >= (dir[5] == 'i' ? 3u : 9u) << 20) break;
      std::ifstream in(p, std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  out.resize((9u << 20) + 12345);
  return out;
}

// Runs `add` in two fresh directories laid out by `lay_out`, with one thread and with
// four, then `check` in the second, and expects the same status, lines and files.
void expect_threads_write_what_one_writes(const std::vector<std::string>& add,
                                          const std::function<void(const e2e::temp_dir&)>& lay_out,
                                          const std::function<void(const e2e::temp_dir&, const e2e::taq_options&)>& check) {
  std::map<std::string, std::string> made[2];
  e2e::taq_result results[2];
  const char* threads[2] = {"1", "4"};
  for (int t = 0; t < 2; ++t) {
    e2e::temp_dir dir;
    lay_out(dir);
    e2e::taq_options o;
    o.env = {{"TAQ_THREADS", threads[t]}};
    results[t] = e2e::run_taq_in(dir, add, o);
    results[t].out = e2e::comparable_output(results[t].out);
    results[t].err = e2e::comparable_output(results[t].err);
    made[t] = e2e::top_files(dir.path());
    if (t == 1) check(dir, o);
  }
  e2e::expect_same_runs(results, made);
}

TEST(large_file_threads, threads_write_the_archive_one_thread_writes) {
  const std::string big = large_file();
  ASSERT_GT(big.size(), 9u << 20);
  const std::vector<std::vector<std::string>> adds = {
      {"a", "-m0", "ARC", "BIG.BIN"},
      {"a", "-m2", "ARC", "BIG.BIN"},
      {"a", "-m3", "ARC", "BIG.BIN"},
      {"a", "-m4", "-p'secret'", "ARC", "BIG.BIN"},
      {"a", "-m3", "-v7", "ARC", "BIG.BIN"},
  };
  for (const auto& add : adds) {
    SCOPED_TRACE(add[1] + " " + add[2]);
    const auto lay_out = [&big](const e2e::temp_dir& dir) {
      dir.write("BIG.BIN", big);
      fs::last_write_time(dir.file("BIG.BIN"), fs::file_time_type{} + std::chrono::hours(24 * 365 * 52));
    };
    expect_threads_write_what_one_writes(add, lay_out, [&](const e2e::temp_dir& dir, const e2e::taq_options& o) {
      if (add[2].rfind("-v", 0) == 0) return;
      std::vector<std::string> extract = {"e", "ARC", "*.*", "OUT/"};
      if (add[2].rfind("-p", 0) == 0) extract.insert(extract.begin() + 1, add[2]);
      ASSERT_EQ(e2e::run_taq_in(dir, extract, o).status, 0);
      EXPECT_TRUE(dir.read("OUT/BIG.BIN") == big);
    });
  }
}

// The two largest files of a run, large enough for their workers to parse each on a few
// cores, a third large one packed on one worker, and small files, in one directory or
// apart: whichever order the walk meets them in and whichever worker starts first, the
// archive, the lines and the unpacked files are those of one thread.
TEST(large_file_threads, files_ahead_on_several_cores_write_what_one_thread_writes) {
  const std::string big = large_file();
  std::vector<std::string> larges;
  for (int i = 0; i < 3; ++i) {
    std::string file = big.substr(static_cast<size_t>(i) << 20) + big;
    file.resize((17u << 20) + static_cast<size_t>(i) * 4099);
    larges.push_back(std::move(file));
  }
  const struct {
    std::vector<std::string> add;
    std::vector<std::string> dirs;  // where the large files go, in turn
  } cases[] = {
      {{"a", "-r", "-m1", "ARC", "D"}, {"D/", "D/", "D/"}},
      {{"a", "-r", "-m3", "-p'secret'", "ARC", "D"}, {"D/", "D/", "D/"}},
      // The largest deepest, each large file beside small ones in its own directory.
      {{"a", "-r", "-m2", "ARC", "D"}, {"D/A/", "D/Z/Y/", "D/"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string>& add = c.add;
    SCOPED_TRACE(add[2] + " " + add[3] + " " + c.dirs[1]);
    const auto lay_out = [&](const e2e::temp_dir& dir) {
      for (size_t i = 0; i < larges.size(); ++i) {
        dir.write(c.dirs[i] + "L" + std::to_string(i) + ".BIN", larges[i]);
        for (size_t k = 0; k < 40; ++k)
          dir.write(c.dirs[i] + "S" + std::to_string(i) + std::to_string(k) + ".TXT",
                    big.substr(i * 7919 + k * 1013, 3000 + i * 211 + k));
      }
      for (const auto& e : fs::recursive_directory_iterator(dir.file("D")))
        fs::last_write_time(e.path(), fs::file_time_type{} + std::chrono::hours(24 * 365 * 52));
    };
    expect_threads_write_what_one_writes(add, lay_out, [&](const e2e::temp_dir& dir, const e2e::taq_options& o) {
      std::vector<std::string> extract = {"x", "ARC", "*.*", "OUT/"};
      if (add[3].rfind("-p", 0) == 0) extract.insert(extract.begin() + 1, add[3]);
      const e2e::taq_result unpacked = e2e::run_taq_in(dir, extract, o);
      ASSERT_EQ(unpacked.status, 0) << unpacked.err;
      for (size_t i = 0; i < larges.size(); ++i)
        EXPECT_TRUE(dir.read("OUT/" + c.dirs[i] + "L" + std::to_string(i) + ".BIN") == larges[i]) << i;
    });
  }
}

}  // namespace
