// End-to-end tests of updates on several threads: they change no byte, line or status.
// The real binary with TAQ_THREADS=1 and with several rewrites an archive into the same
// bytes, with the same lines on both streams (apart and as one), the same status and the
// same files left, whether every entry is replaced or some, whether files cannot be read,
// read short, vanished or are empty, in move mode, over a damaged archive; and a stop in
// the middle leaves the old archive and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/key_feeder.h"
#include "e2e/run_taq.h"
#include "terminal/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::noise_of;
using e2e::reading_into;
using e2e::text_of;

// Many small files (more than a worker's batch), some large ones a worker reads a piece
// at a time, spread over directories so that copied and replaced entries alternate.
void write_tree(const e2e::temp_dir& dir) {
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 50; ++f)
      dir.write("SRC/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT",
                text_of(20 + static_cast<size_t>(f * 53 % 3000), static_cast<uint32_t>(d * 100 + f)));
  dir.write("SRC/BIG/LARGE.TXT", text_of(700000, 9));
  dir.write("SRC/BIG/NOISE.BIN", noise_of(400000, 7));
  dir.write("SRC/D1/MIDDLE.TXT", text_of(150000, 8));
}

// Every file gets one fixed date, which the entries record.
void same_dates(const e2e::temp_dir& dir) {
  using namespace std::chrono;
  const sys_seconds morning = sys_days{year{2022} / 3 / 9} + hours{10};
  const auto fixed = file_clock::from_sys(morning);
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file() && !e.is_symlink()) fs::last_write_time(e.path(), fixed);
}

std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ignored;
  if (!fs::exists(root, ignored)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// Attribute files of /sys: one no one can open for reading, one that reads fewer bytes
// than the size it claims. Empty when this machine has none.
const char* const unopenable = "/sys/bus/platform/drivers_probe";
const char* const short_read = "/sys/kernel/mm/transparent_hugepage/enabled";
bool attribute_files_there() {
  std::error_code ignored;
  return fs::is_regular_file(unopenable, ignored) && fs::is_regular_file(short_read, ignored) &&
         !std::ifstream(unopenable).is_open();
}

// The tree changed since the archive was made, as each row wants.
void change_some(const e2e::temp_dir& dir) {
  dir.write("SRC/D1/F3.TXT", text_of(9000, 77));
  dir.write("SRC/D2/NEW.TXT", text_of(3000, 78));
  dir.write("SRC/BIG/NOISE.BIN", noise_of(500000, 79));
}
void vanish_and_empty(const e2e::temp_dir& dir) {
  fs::remove(dir.file("SRC/D0/F7.TXT"));
  fs::remove(dir.file("SRC/BIG/LARGE.TXT"));
  dir.write("SRC/D1/F9.TXT", "");
  dir.write("SRC/D2/F20.TXT", "");
}
void unreadable(const e2e::temp_dir& dir) {
  fs::remove(dir.file("SRC/D1/F11.TXT"));
  fs::create_symlink(unopenable, dir.file("SRC/D1/F11.TXT"));
  fs::remove(dir.file("SRC/D1/F12.TXT"));
  fs::create_symlink(short_read, dir.file("SRC/D1/F12.TXT"));
}

// Names a file's entry in the archive so that it can be damaged: the offset of its name.
size_t name_at(const std::string& archive, const std::string& name) {
  const size_t at = archive.find(name);
  return at == std::string::npos || at < 20 ? std::string::npos : at;
}
// The entry of SRC\D1\F5.TXT fails its check: the walk stops there, hiding the rest.
void damage_header(std::string& archive) {
  const size_t at = name_at(archive, "SRC\\D1\\F5.TXT");
  if (at != std::string::npos) archive[at - 20 + 3] ^= 0x5A;
}
// The archive ends inside its last entry.
void cut_short(std::string& archive) { archive.resize(archive.size() - 100); }

// The stored name of the archive's last entry, with slashes (entries follow the 12-byte
// archive header; each header has its name's length at 2 and the entry's at 12).
std::string last_entry_name(const std::string& archive) {
  size_t at = 12, last = std::string::npos;
  while (at + 20 <= archive.size()) {
    last = at;
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(archive[at + i])); };
    at += byte(12) | byte(13) << 8 | byte(14) << 16 | byte(15) << 24;
  }
  if (last == std::string::npos) return "";
  std::string name = archive.substr(last + 20, static_cast<uint8_t>(archive[last + 2]));
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

e2e::taq_result run_with_threads(const e2e::temp_dir& dir, const char* threads, const std::vector<std::string>& args,
                                 bool one_stream) {
  e2e::taq_options o;
  o.env = {{"TAQ_THREADS", threads}};
  o.one_stream = one_stream;
  e2e::taq_result r = e2e::run_taq_in(dir, args, o);
  r.out = e2e::comparable_output(r.out);
  r.err = e2e::comparable_output(r.err);
  return r;
}

struct update_case {
  const char* name;
  std::vector<std::string> make;     // switches of the add that makes the archive
  std::vector<std::string> run;      // the update ("ARC" is the archive)
  void (*change)(const e2e::temp_dir& dir);  // the tree since the archive was made, or null
  void (*damage)(std::string& archive);      // the archive's bytes before the update, or null
  bool needs_attribute_files;
  int status;                        // what one thread gives
};

TEST(update_threads, threads_rewrite_the_archive_one_thread_rewrites) {
  const update_case cases[] = {
      {"every entry replaced, -m3", {"-m3"}, {"a", "-r", "-m3", "ARC", "SRC"}, nullptr, nullptr, false, 0},
      {"every entry replaced, -m0", {"-m0"}, {"a", "-r", "-m0", "ARC", "SRC"}, nullptr, nullptr, false, 0},
      {"every entry replaced, -m5", {"-m3"}, {"a", "-r", "-m5", "ARC", "SRC"}, nullptr, nullptr, false, 0},
      {"some entries replaced, a file added", {}, {"a", "-r", "ARC", "SRC"}, change_some, nullptr, false, 0},
      {"one directory's entries replaced", {}, {"a", "ARC", "SRC/D1/*.*"}, change_some, nullptr, false, 0},
      {"update verb", {}, {"u", "-r", "ARC", "SRC"}, change_some, nullptr, false, 0},
      {"files vanished or empty: old entries kept", {}, {"a", "-r", "ARC", "SRC"}, vanish_and_empty, nullptr,
       false, 0},
      {"files unreadable or reading short", {}, {"a", "-r", "ARC", "SRC"}, unreadable, nullptr, true, 1},
      {"move mode", {}, {"m", "-r", "ARC", "SRC"}, change_some, nullptr, false, 0},
      {"move mode with files that stay", {}, {"m", "-r", "ARC", "SRC"}, unreadable, nullptr, true, 1},
      {"a damaged entry hides the rest", {}, {"a", "-r", "ARC", "SRC"}, change_some, damage_header, false, 1},
      {"the last entry, cut short, replaced", {}, {"a", "-r", "ARC", "SRC"}, change_some, cut_short, false, 0},
      {"the last entry, cut short, to be copied", {}, {"a", "-r", "ARC", "SRC"}, nullptr, cut_short, false, 1},
  };
  const bool have_attribute_files = attribute_files_there();
  for (const update_case& c : cases) {
    if (c.needs_attribute_files && !have_attribute_files) continue;
    for (bool one_stream : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_stream ? ", one stream" : ", two streams"));
      const char* threads[2] = {"1", "4"};
      e2e::taq_result results[2];
      std::string archive[2], before[2];
      std::map<std::string, std::string> left[2];
      e2e::temp_dir dir;
      for (int t = 0; t < 2; ++t) {
        fs::remove_all(dir.file("SRC"));
        fs::remove(dir.file("ARC.TAQ"));
        write_tree(dir);
        same_dates(dir);
        std::vector<std::string> make = {"a", "-r"};
        make.insert(make.end(), c.make.begin(), c.make.end());
        make.insert(make.end(), {"ARC", "SRC"});
        ASSERT_EQ(run_with_threads(dir, "1", make, false).status, 0);
        if (c.change) c.change(dir);
        same_dates(dir);
        if (c.damage) {
          std::string image = dir.read("ARC.TAQ");
          if (!c.change) fs::remove(dir.file(last_entry_name(image)));  // its old entry is copied
          c.damage(image);
          dir.write("ARC.TAQ", image);
        }
        before[t] = dir.read("ARC.TAQ");
        results[t] = run_with_threads(dir, threads[t], c.run, one_stream);
        archive[t] = dir.read("ARC.TAQ");
        left[t] = files_below(dir.file("SRC"));
        EXPECT_TRUE(e2e::temporary_files(dir).empty());
      }
      EXPECT_EQ(results[0].status, c.status) << results[0].out << results[0].err;
      EXPECT_EQ(results[0].status, results[1].status);
      EXPECT_EQ(results[0].out, results[1].out);
      EXPECT_EQ(results[0].err, results[1].err);
      EXPECT_EQ(archive[0] == archive[1], true) << archive[0].size() << " bytes against " << archive[1].size();
      EXPECT_EQ(left[0] == left[1], true) << left[0].size() << " files left against " << left[1].size();
      if (c.damage && c.status != 0) {
        EXPECT_EQ(archive[1] == before[1], true);  // left unchanged
      }
    }
  }
}

// A stop in the middle of the rewrite, while a file is packed on the main thread (a
// file too large to be packed ahead) or ahead on a worker among entries still to be
// copied: the old archive stays, no temporary file is left, the status says so.
TEST(update_threads, a_stop_in_the_middle_leaves_the_archive_unchanged) {
  e2e::temp_dir dir;
  for (int f = 0; f < 40; ++f) dir.write("SRC/A" + std::to_string(f) + ".TXT", text_of(200 + f * 50, 30u + f));
  dir.write("SRC/M_TEXT.TXT", text_of(12u << 20, 5));
  for (int f = 0; f < 40; ++f) dir.write("SRC/Z" + std::to_string(f) + ".TXT", text_of(300 + f * 40, 70u + f));
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-m0", "ARC", "SRC/*.*"}).status, 0);
  const std::string old_archive = dir.read("ARC.TAQ");
  std::ofstream(dir.file("SRC/M_ZERO.BIN")).close();  // new to the archive: packed after the rewrite
  struct stop_case {
    const char* name;
    std::vector<std::string> args;
    const char* threads;
  };
  const stop_case cases[] = {
      {"one thread", {"a", "-m7", "ARC", "SRC/*.*"}, "1"},
      {"four threads, the large file ahead", {"a", "-m7", "ARC", "SRC/*.*"}, "4"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::key_feeder taq(c.args, dir.path(), RLIM_INFINITY, {{"TAQ_THREADS", c.threads}});
    const bool ahead = std::string(c.threads) != "1";
    ASSERT_TRUE(taq.await([&] {
      return ahead ? e2e::holds_unnamed_file(taq.pid(), dir.path(), true)
                   : reading_into(taq.pid(), dir.file("SRC/M_TEXT.TXT"));
    }));
    taq.send(SIGINT);
    const e2e::answered_run r = taq.finish();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
    EXPECT_NE(r.err.find("the archive is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("ARC.TAQ") == old_archive, true);
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

// Ctrl+C in a real terminal in the middle of a replaced file, answered "Cancel": the
// update ends there, whether the file is stored on the main thread (too large to be
// packed ahead) or packed ahead on a worker; the old archive stays, no temporary file.
TEST(update_threads, ctrl_c_in_the_middle_of_a_replaced_file_leaves_the_archive) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct stop_case {
    const char* name;
    const char* file;      // its only file, replaced by the update
    const char* shown;     // the file's name as its Active bar shows it
    const char* level;     // the update's level
    const char* threads;
  };
  const stop_case cases[] = {
      {"a file too large to go ahead, one thread", "zero.bin", "ZERO\\.BIN", "-m0", "1"},
      {"a file too large to go ahead, four threads", "zero.bin", "ZERO\\.BIN", "-m0", "4"},
      {"a file packed ahead, one thread", "text.txt", "TEXT\\.TXT", "-m7", "1"},
      {"a file packed ahead, four threads", "text.txt", "TEXT\\.TXT", "-m7", "4"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::temp_dir dir;
    if (std::string(c.file) == "zero.bin") {
      std::ofstream(dir.file(c.file)).close();
      fs::resize_file(dir.file(c.file), 1ull << 30);  // a sparse gigabyte
    } else {
      dir.write(c.file, text_of(40u << 20, 3));  // slow at -m7, below the size packed ahead
    }
    ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-m0", "arc", c.file}).status, 0);
    const std::string old_archive = dir.read("ARC.TAQ");
    const std::regex part_way(std::string(c.shown) + " +[1-9][0-9]?%");
    tmux_test::session t("updstop", 80, 25);
    ASSERT_TRUE(t.wait_for_text("$"));
    t.run("cd " + tmux_test::quote(dir.path()) + " && TAQ_THREADS=" + c.threads + " " + TAQ_BINARY + " a " +
          c.level + " arc " + c.file + "; echo EXIT=$?");
    ASSERT_TRUE(t.wait_for([&] { return std::regex_search(t.text(), part_way); }, 60)) << t.text();
    t.key("C-c");
    ASSERT_TRUE(t.wait_for_text("Abort Compression", 30)) << t.text();
    t.key("Tab");  // from "Ok" to "Cancel"
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_text("EXIT=1", 60)) << t.text();
    EXPECT_EQ(dir.read("ARC.TAQ") == old_archive, true);
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

}  // namespace
