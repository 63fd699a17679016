// One large file packed on several threads: the real binary writes the archive, lines
// and volumes that TAQ_THREADS=1 writes, and the archive unpacks to the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    std::map<std::string, std::string> made[2];
    e2e::taq_result results[2];
    const char* threads[2] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
      e2e::temp_dir dir;
      dir.write("BIG.BIN", big);
      fs::last_write_time(dir.file("BIG.BIN"), fs::file_time_type{} + std::chrono::hours(24 * 365 * 52));
      e2e::taq_options o;
      o.env = {{"TAQ_THREADS", threads[t]}};
      results[t] = e2e::run_taq_in(dir, add, o);
      results[t].out = e2e::comparable_output(results[t].out);
      results[t].err = e2e::comparable_output(results[t].err);
      made[t] = e2e::top_files(dir.path());
      if (t == 1 && add[2].rfind("-v", 0) != 0) {
        std::vector<std::string> extract = {"e", "ARC", "*.*", "OUT/"};
        if (add[2].rfind("-p", 0) == 0) extract.insert(extract.begin() + 1, add[2]);
        ASSERT_EQ(e2e::run_taq_in(dir, extract, o).status, 0);
        EXPECT_TRUE(dir.read("OUT/BIG.BIN") == big);
      }
    }
    e2e::expect_same_runs(results, made);
  }
}

}  // namespace
