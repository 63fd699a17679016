// End-to-end round trips with the real binary: a tree copied from /usr/include packed
// by taq a at every level (or written by the tests' own writer), then t, x and e, with
// every extracted file compared byte for byte and by modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "ops/extract_test_support.h"

namespace {

namespace fs = std::filesystem;

// Source files all get this modification time: an even second, as DOS times hold.
constexpr time_t source_mtime = 1058175044;  // 2003-07-14 09:30:44 UTC

struct tree_file {
  std::string relative;  // host path below src/, lower case ("docs/sub/a.h")
  std::string stored;    // the entry's stored name ("SRC\DOCS\SUB\A.H")
  std::string flat;      // its name alone, upper case ("A.H")
};

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Up to `count` regular files of `from` whose names are valid 8.3 names in lower case.
std::vector<fs::path> pick_headers(const std::string& from, size_t count) {
  static const std::regex short_name(R"([a-z0-9_]{1,8}\.h)");
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(from, ec))
    if (e.is_regular_file() && std::regex_match(e.path().filename().string(), short_name)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  if (out.size() > count) out.resize(count);
  return out;
}

// src/ with a dozen headers, DOCS/ with a few as .txt, DOCS/SUB/ with a few more, and
// an empty file, which is never stored. Names are unique across directories so that e
// can put them side by side. The tree is packed from its parent as SRC\*.* with -r: a
// file argument without a directory part never takes subdirectories.
std::vector<tree_file> make_tree(const e2e::temp_dir& dir) {
  std::vector<tree_file> files;
  std::vector<std::string> seen;
  auto add = [&](const fs::path& source, const std::string& sub, const std::string& name) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return;
    seen.push_back(name);
    const std::string relative = sub.empty() ? name : sub + "/" + name;
    fs::create_directories(dir.file("src/" + sub));
    fs::copy_file(source, dir.file("src/" + relative));
    std::string stored = "SRC/" + upper(relative);
    std::replace(stored.begin(), stored.end(), '/', '\\');
    files.push_back({relative, stored, upper(name)});
  };
  for (const fs::path& p : pick_headers("/usr/include", 12)) add(p, "", p.filename().string());
  for (const fs::path& p : pick_headers("/usr/include/linux", 6)) add(p, "docs", p.stem().string() + ".txt");
  for (const fs::path& p : pick_headers("/usr/include/sys", 4)) add(p, "docs/sub", p.filename().string());
  dir.write("src/empty.txt", "");
  for (const tree_file& f : files) {
    const timeval times[2] = {{source_mtime, 0}, {source_mtime, 0}};
    utimes(dir.file("src/" + f.relative).c_str(), times);
  }
  return files;
}

int count_ok_lines(const std::string& out) {
  int n = 0;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    n += line.size() >= 3 && line.substr(line.size() - 3) == "Ok!";
    start = end + 1;
  }
  return n;
}

void expect_same_file(const e2e::temp_dir& dir, const std::string& source, const std::string& copy) {
  SCOPED_TRACE(copy);
  ASSERT_TRUE(dir.exists(copy));
  EXPECT_TRUE(dir.read(source) == dir.read(copy));
  struct stat st {};
  ASSERT_EQ(stat(dir.file(copy).c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, source_mtime);
}

TEST(extract_roundtrip, taq_a_then_t_x_and_e_at_every_level) {
  e2e::temp_dir dir;
  const std::vector<tree_file> files = make_tree(dir);
  ASSERT_GE(files.size(), 10u);
  const std::string count = std::to_string(files.size());
  for (int level = 0; level <= 7; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = dir.file("L" + std::to_string(level) + ".taq");
    const e2e::taq_result a = e2e::run_taq_in(dir, {"a", "-r", "-m" + std::to_string(level), archive, "src/*.*"});
    ASSERT_EQ(a.status, 0) << a.out << a.err;

    const e2e::taq_result t = e2e::run_taq_in(dir, {"t", archive});
    EXPECT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(count_ok_lines(t.out), static_cast<int>(files.size())) << t.out;
    EXPECT_NE(t.out.find("Done, " + count + " file(s) processed, 0 error(s),"), std::string::npos) << t.out;

    const std::string x_dir = "X" + std::to_string(level);
    const e2e::taq_result x = e2e::run_taq_in(dir, {"x", archive, "*.*", dir.file(x_dir) + "/"});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    for (const tree_file& f : files) {
      std::string at = f.stored;
      std::replace(at.begin(), at.end(), '\\', '/');
      expect_same_file(dir, "src/" + f.relative, x_dir + "/" + at);
    }
    EXPECT_FALSE(dir.exists(x_dir + "/SRC/EMPTY.TXT"));

    const std::string e_dir = "E" + std::to_string(level);
    const e2e::taq_result e = e2e::run_taq_in(dir, {"e", archive, "*.*", dir.file(e_dir) + "/"});
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    for (const tree_file& f : files) expect_same_file(dir, "src/" + f.relative, e_dir + "/" + f.flat);
  }
}

TEST(extract_roundtrip, file_spec_with_and_without_directory_part) {
  e2e::temp_dir dir;
  const std::vector<tree_file> files = make_tree(dir);
  const std::string archive = dir.file("T.taq");
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", archive, "src/*.*"}).status, 0);
  struct row {
    const char* file_arg;
    std::function<bool(const tree_file&)> chosen;
  } rows[] = {
      // A directory part: the entry's directory must be exactly SRC\DOCS\ ...
      {"SRC/DOCS/*.TXT", [](const tree_file& f) { return f.relative.rfind("docs/", 0) == 0 && f.relative.find('/', 5) == std::string::npos; }},
      // ... or, when name and extension are both "*", begin with it.
      {"SRC/DOCS/*.*", [](const tree_file& f) { return f.relative.rfind("docs/", 0) == 0; }},
      {"SRC/*.H", [](const tree_file& f) { return f.relative.find('/') == std::string::npos; }},
      {"*.H", [](const tree_file&) { return false; }},  // no directory part: top-level entries only
      {"*.*", [](const tree_file&) { return true; }},   // every entry, whatever its directory
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.file_arg);
    const std::string out = "OUT" + std::to_string(n++);
    const e2e::taq_result x = e2e::run_taq_in(dir, {"x", archive, r.file_arg, dir.file(out) + "/"});
    EXPECT_EQ(x.status, 0) << x.out;
    for (const tree_file& f : files) {
      std::string at = f.stored;
      std::replace(at.begin(), at.end(), '\\', '/');
      EXPECT_EQ(dir.exists(out + "/" + at), r.chosen(f)) << at;
      EXPECT_EQ(x.out.find("Skipping  " + f.stored) != std::string::npos, !r.chosen(f)) << at;
    }
  }
}

TEST(extract_roundtrip, archives_of_the_tests_writer_at_every_level) {
  using namespace extract_test;
  const std::vector<file_spec_row> rows = {
      {"A.TXT", sample_text(1, 1), dos_date(1998, 1, 2), dos_time(3, 4, 6)},
      {"DOCS\\B.TXT", sample_text(70000, 2), dos_date(2003, 12, 31), dos_time(23, 59, 58)},
      {"DOCS\\SUB\\C.BIN", std::string(40000, '\0'), dos_date(2003, 7, 14), dos_time(9, 30, 44)},
  };
  for (int level = 0; level <= 7; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    e2e::temp_dir dir;
    write_file(dir.file("t.taq"), build_archive(rows, archive_options{.level = level, .commented = false, .password = ""}).image);
    const e2e::taq_result x = e2e::run_taq_in(dir, {"x", dir.file("t.taq"), "*.*", dir.file("out") + "/"});
    EXPECT_EQ(x.status, 0) << x.out;
    for (const file_spec_row& f : rows) {
      std::string at = f.name;
      std::replace(at.begin(), at.end(), '\\', '/');
      EXPECT_TRUE(dir.read("OUT/" + at) == f.data) << at;
      struct stat st {};
      ASSERT_EQ(stat(dir.file("OUT/" + at).c_str(), &st), 0);
      struct tm local {};
      localtime_r(&st.st_mtime, &local);
      EXPECT_EQ(dos_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), f.date) << at;
      EXPECT_EQ(dos_time(local.tm_hour, local.tm_min, local.tm_sec), f.time) << at;
    }
  }
}

}  // namespace
