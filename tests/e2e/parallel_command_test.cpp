// Threads change no byte: the real binary with TAQ_THREADS=1 and with several threads
// writes the same archives, prints the same lines and asks the same questions in the
// same order, and leaves the same files, over real trees, a wrong password, damaged
// entries and scripted answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/key_feeder.h"
#include "e2e/run_taq.h"

namespace {

namespace fs = std::filesystem;
using e2e::noise_of;
using e2e::text_of;

// A tree of many small files (more than one worker's batch of them), a few above the spinner's sizes, names that meet again
// when paths are dropped (e), and one file that does not pack.
void write_tree(const e2e::temp_dir& dir) {
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 60; ++f)
      dir.write("SRC/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT",
                text_of(20 + static_cast<size_t>(f * 37 % 2000), static_cast<uint32_t>(d * 100 + f)));
  dir.write("SRC/D0/SAME.TXT", text_of(300, 1));
  dir.write("SRC/D1/SAME.TXT", text_of(400, 2));
  dir.write("SRC/D2/SAME.TXT", text_of(500, 3));
  dir.write("SRC/BIG/LARGE.TXT", text_of(250000, 9));
  dir.write("SRC/BIG/MIDDLE.TXT", text_of(60000, 8));
  dir.write("SRC/BIG/NOISE.BIN", noise_of(120000, 7));
}

std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // The bytes and the date: both must be what one thread gives.
    out[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "\n@" +
        std::to_string(e.last_write_time().time_since_epoch().count());
  }
  return out;
}

e2e::taq_result run_with_threads(const e2e::temp_dir& dir, const std::string& threads,
                                 const std::vector<std::string>& args, const std::string& input = "",
                                 bool one_stream = false) {
  e2e::taq_options o;
  o.env = {{"TAQ_THREADS", threads}};
  o.stdin_bytes = input;
  o.one_stream = one_stream;
  return e2e::run_taq_in(dir, args, o);
}

std::string comparable(const std::string& text) { return e2e::comparable_output(text); }

// The same command in one directory, afresh with one thread and with several: same
// status, same standard output and error, same files afterwards.
struct command_case {
  const char* name;
  std::vector<std::string> pack;  // switches of the add that makes the archive
  std::vector<std::string> run;   // the command run on it ("ARC" is the archive)
  std::string input;              // scripted keys
  bool prefill;                   // the target already holds the files (questions)
  bool damage;                    // a byte inside an entry's coded data is flipped
  void (*plant)(const e2e::temp_dir&);  // what else stands in the target before the run
};

// A planted file's date, the same in both runs (a file kept must compare equal).
void fixed_date(const e2e::temp_dir& dir, const std::string& name) {
  fs::last_write_time(dir.file(name), fs::file_time_type{} + std::chrono::hours{400000});
}

// Things no file may be written through or over, where entries are extracted to.
void plant_odd_kinds(const e2e::temp_dir& dir) {
  dir.make_dir("OUT/SRC/D0");
  dir.make_dir("OUT/SRC/D2/F8.TXT");  // a directory at a file's name
  dir.write("ELSEWHERE.TXT", "outside");
  fixed_date(dir, "ELSEWHERE.TXT");
  dir.make_dir("OUT/SRC/BIG");
  ASSERT_EQ(mkfifo(dir.file("OUT/SRC/D0/F5.TXT").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("OUT/SRC/BIG/LARGE.TXT").c_str(), 0600), 0);  // an entry whose lines follow the worker
  fs::create_symlink(dir.file("NOWHERE.TXT"), dir.file("OUT/SRC/D0/F6.TXT"));
  fs::create_symlink(dir.file("ELSEWHERE.TXT"), dir.file("OUT/SRC/D2/F7.TXT"));
}

// A stored directory that is a link to a directory outside the target.
void plant_directory_link(const e2e::temp_dir& dir) {
  dir.make_dir("OUTSIDE");
  dir.make_dir("OUT/SRC");
  fs::create_directory_symlink(dir.file("OUTSIDE"), dir.file("OUT/SRC/BIG"));
}

// Directories another program made before the run, one of them holding a file of its own.
void plant_directories(const e2e::temp_dir& dir) {
  dir.make_dir("OUT/SRC/D2");
  dir.write("OUT/SRC/D1/THEIRS.TXT", "theirs");
  fixed_date(dir, "OUT/SRC/D1/THEIRS.TXT");
}

TEST(parallel_commands, threads_give_the_same_archive_lines_questions_and_files) {
  const command_case cases[] = {
      {"test", {}, {"t", "ARC"}, "", false, false, nullptr},
      {"extract with paths", {}, {"x", "ARC", "*.*", "OUT/"}, "", false, false, nullptr},
      {"extract flat, names meet: questions", {}, {"e", "ARC", "*.*", "OUT/"}, "\r\033[C\r\r", false, false, nullptr},
      {"extract flat with -y, names meet: the later entry wins", {}, {"e", "-y", "ARC", "*.*", "OUT/"}, "", false,
       false, nullptr},
      {"extract over existing files, answers No Yes All", {}, {"x", "ARC", "*.*", "OUT/"}, "\033[C\r\r\033[C\033[C\r",
       true, false, nullptr},
      {"extract over existing files, Cancel", {}, {"x", "ARC", "*.*", "OUT/"}, "\r\r\033[C\033[C\033[C\r", true, false, nullptr},
      {"o- keeps existing files", {}, {"x", "-o-", "ARC", "*.*", "OUT/"}, "", true, false, nullptr},
      {"some entries chosen, others skipped", {}, {"x", "ARC", "SRC/D1/*.*", "OUT/"}, "", false, false, nullptr},
      {"level 7 with a password", {"-m7", "-p'secret'"}, {"t", "-p'secret'", "ARC"}, "", false, false, nullptr},
      {"a wrong password", {"-p'secret'"}, {"x", "-p'wrong'", "ARC", "*.*", "OUT/"}, "", false, false, nullptr},
      {"a damaged entry", {"-m0"}, {"x", "ARC", "*.*", "OUT/"}, "", false, true, nullptr},
      {"extract of volumes, every volume from the first", {"-v2"}, {"x", "ARC", "*.*", "OUT/"}, "\033[C\r", false,
       false, nullptr},
      {"test: a damaged entry among small ones", {"-m0"}, {"t", "ARC"}, "", false, true, nullptr},
      {"test: a wrong password", {"-p'secret'"}, {"t", "-p'wrong'", "ARC"}, "", false, false, nullptr},
      {"a fifo, links and a directory at targets: each refused in its turn", {}, {"x", "ARC", "*.*", "OUT/"},
       std::string(10, '\r'), false, false, plant_odd_kinds},
      {"a fifo at a target, Cancel at its question", {}, {"x", "-y", "ARC", "*.*", "OUT/"}, "\033[C\r", false, false,
       plant_odd_kinds},
      {"a stored directory that is a link", {}, {"x", "ARC", "*.*", "OUT/"}, std::string(8, '\r'), false, false,
       plant_directory_link},
      {"directories made by someone else", {}, {"x", "ARC", "*.*", "OUT/"}, "", false, false, plant_directories},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive_bytes[2];
    e2e::taq_result results[2];
    std::map<std::string, std::string> outcome[2];
    const char* threads[2] = {"1", "4"};
    e2e::temp_dir dir;
    write_tree(dir);
    for (int t = 0; t < 2; ++t) {
      fs::remove_all(dir.file("OUT"));
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().stem() == "ARC") fs::remove(e.path());  // the archive and its volumes
      std::vector<std::string> pack = {"a", "-r"};
      pack.insert(pack.end(), c.pack.begin(), c.pack.end());
      pack.insert(pack.end(), {"ARC", "SRC"});
      const e2e::taq_result packed = run_with_threads(dir, threads[t], pack);
      ASSERT_EQ(packed.status, 0) << packed.err;
      archive_bytes[t] = dir.read("ARC.TAQ");
      if (c.damage) {
        std::string image = archive_bytes[t];
        image[image.size() * 3 / 4] ^= 0x40;
        dir.write("ARC.TAQ", image);
      }
      if (c.prefill)
        for (const auto& [name, bytes] : files_below(dir.file("SRC")))
          if (name.find("D1") == 0 || name.find("BIG") == 0) {
            dir.write("OUT/SRC/" + name, "old " + name);
            // One date in both runs: a file kept must compare equal.
            fs::last_write_time(dir.file("OUT/SRC/" + name), fs::file_time_type{} + std::chrono::hours{400000});
          }
      if (c.plant) {
        fs::remove_all(dir.file("OUTSIDE"));
        c.plant(dir);
      }
      results[t] = run_with_threads(dir, threads[t], c.run, c.input);
      results[t].out = comparable(results[t].out);
      results[t].err = comparable(results[t].err);
      outcome[t] = files_below(dir.file("OUT"));
    }
    EXPECT_EQ(archive_bytes[0], archive_bytes[1]);
    EXPECT_EQ(results[0].status, results[1].status);
    EXPECT_EQ(results[0].out, results[1].out);
    EXPECT_EQ(results[0].err, results[1].err);
    EXPECT_EQ(outcome[0] == outcome[1], true) << outcome[0].size() << " files against " << outcome[1].size();
    EXPECT_TRUE(files_below(dir.file("OUTSIDE")).empty());  // nothing went through a link
    if (c.damage) {
      EXPECT_NE(results[1].out.find("BAD!"), std::string::npos);  // the damage hit an entry
    }
  }
}

// A run stopped while workers put files in place ahead of their lines: every file left
// is one whose line said "Ok!" (as when one thread is stopped after that line), and no
// temporary file is left behind; for small entries, and for entries whose lines follow
// the worker.
TEST(parallel_commands, a_stop_while_workers_write_leaves_only_the_files_reported) {
  struct row {
    const char* name;
    int files;        // in each of 4 directories
    size_t smallest;  // bytes of the first file; each next one is longer by one
    const char* stop_at;  // the stop comes once this directory was made
  } rows[] = {
      {"small entries", 1000, 20, "OUT/SRC/D1"},
      {"large entries", 40, 60000, "OUT/SRC/D3"},  // all made early: files placed ahead wait for their lines
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.name);
    e2e::temp_dir dir;
    for (int d = 0; d < 4; ++d)
      for (int f = 0; f < w.files; ++f)
        dir.write("SRC/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT",
                  text_of(w.smallest + static_cast<size_t>(f % 120), static_cast<uint32_t>(d * 1000 + f)));
    ASSERT_EQ(e2e::run_taq_in(dir, {"a", "-r", "ARC", "SRC"}).status, 0);
    fs::remove_all(dir.file("SRC"));
    e2e::key_feeder taq({"x", "ARC", "*.*", "OUT/"}, dir.path());
    const auto files_made = [&] {
      std::error_code ignored;
      return fs::exists(dir.file(w.stop_at), ignored);
    };
    taq.await(files_made);  // false when the run ended first: then nothing was stopped
    taq.send(SIGTERM);
    const e2e::answered_run r = taq.finish();
    EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGTERM) << r.status << r.err;
    const size_t reported = e2e::count_of(r.out, "Ok!");
    const std::map<std::string, std::string> left = files_below(dir.file("OUT"));
    EXPECT_EQ(left.size(), reported);
    for (const auto& [name, bytes] : left) {
      SCOPED_TRACE(name);
      EXPECT_EQ(name.find(".)1("), std::string::npos);  // no temporary file
      const std::string shown = name.substr(name.rfind('/') + 1);
      EXPECT_NE(r.out.find(shown), std::string::npos);
    }
  }
}

// Tests of archives in a fixed order of entries (each add appends one directory): tiny
// entries, which are decoded where their lines are drawn whenever nothing is ahead of
// them, alone, around larger entries decoded on workers, and damaged.
TEST(parallel_commands, tiny_entries_tested_among_larger_ones_give_the_lines_of_one_thread) {
  struct tiny_case {
    const char* name;
    std::vector<std::string> parts;  // directories appended in this order
    bool damage;                     // a byte of the last part's coded data is flipped
  };
  const tiny_case cases[] = {
      {"tiny entries only", {"T1", "T2"}, false},
      {"tiny, larger, tiny", {"T1", "BIG", "T2"}, false},
      {"larger, tiny", {"BIG", "T1"}, false},
      {"tiny after larger ones, one damaged", {"BIG", "T1", "T2"}, true},
  };
  for (const tiny_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::temp_dir dir;
    for (const char* part : {"T1", "T2"})
      for (int f = 0; f < 300; ++f)
        dir.write(std::string(part) + "/F" + std::to_string(f) + ".TXT",
                  text_of(20 + static_cast<size_t>(f % 230), static_cast<uint32_t>(f + part[1] * 1000)));
    for (int f = 0; f < 6; ++f) dir.write("BIG/L" + std::to_string(f) + ".TXT", text_of(3000 + f * 30000, 50u + f));
    dir.write("BIG/NOISE.BIN", noise_of(80000, 5));
    for (const std::string& part : c.parts)
      ASSERT_EQ(run_with_threads(dir, "1", {"a", "ARC", part + "/*.*"}).status, 0);
    if (c.damage) {
      std::string image = dir.read("ARC.TAQ");
      image[image.size() - 40] ^= 0x40;  // inside the last entry: a tiny one
      dir.write("ARC.TAQ", image);
    }
    e2e::taq_result results[2];
    const char* threads[2] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
      results[t] = run_with_threads(dir, threads[t], {"t", "ARC"});
      results[t].out = comparable(results[t].out);
      results[t].err = comparable(results[t].err);
    }
    EXPECT_EQ(results[0].status, results[1].status);
    EXPECT_EQ(results[0].out, results[1].out);
    EXPECT_EQ(results[0].err, results[1].err);
    size_t entries = 0;
    for (const std::string& part : c.parts) entries += part == "BIG" ? 7 : 300;
    EXPECT_EQ(e2e::count_of(results[1].out, "BAD!"), c.damage ? 1u : 0u) << results[1].out;
    EXPECT_EQ(e2e::count_of(results[1].out, "Ok!"), entries - (c.damage ? 1 : 0));
  }
}

}  // namespace

namespace {

using e2e::top_files;

// The tree is written afresh for each run: its files get one fixed date, which the
// entries record.
void same_dates(const e2e::temp_dir& dir) {
  using namespace std::chrono;
  const sys_seconds noon = sys_days{year{2021} / 6 / 15} + hours{12};
  const auto fixed = file_clock::from_sys(noon);
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) fs::last_write_time(e.path(), fixed);
}

// The small tree, with a note for the comment; an update changes one file, adds one.
void small_tree(const e2e::temp_dir& dir) {
  write_tree(dir);
  dir.write("NOTE.TXT", "what the archive holds\r\n");
}
void small_tree_changed(const e2e::temp_dir& dir) {
  dir.write("SRC/D1/F3.TXT", text_of(5000, 77));
  dir.write("SRC/D2/NEW.TXT", text_of(3000, 78));
}

// Files a worker reads itself, a piece at a time, with images larger than the memory it
// keeps for them (the rest waits in an unnamed file beside the archive), among files
// read whole and packed in batches.
void large_tree(const e2e::temp_dir& dir) {
  dir.write("SRC/A/HUGE.TXT", text_of(4500000, 11));  // above what is read whole
  dir.write("SRC/A/NOISE.BIN", noise_of(1500000, 12));  // its image spills
  dir.write("SRC/A/MID.TXT", text_of(400000, 13));
  for (int f = 0; f < 12; ++f)
    dir.write("SRC/B/F" + std::to_string(f) + ".TXT", text_of(30 + static_cast<size_t>(f) * 9000, 20u + f));
  dir.write("SRC/C/LAST.BIN", noise_of(700000, 14));
}
void large_tree_changed(const e2e::temp_dir& dir) {
  dir.write("SRC/A/NOISE.BIN", noise_of(1600000, 15));
  dir.write("SRC/B/F3.TXT", text_of(5000, 16));
}

TEST(parallel_commands, threads_write_the_archive_one_thread_writes) {
  struct pack_case {
    std::string name;
    std::vector<std::string> args;  // the add, run in a fresh copy of the tree
    void (*tree)(const e2e::temp_dir& dir);
    void (*change)(const e2e::temp_dir& dir);  // not null: ARC.TAQ already holds the tree, changed since
  };
  std::vector<pack_case> cases;
  for (int level = 0; level <= 7; ++level)
    cases.push_back({"level", {"a", "-r", "-m" + std::to_string(level), "ARC", "SRC"}, small_tree, nullptr});
  cases.push_back({"password", {"a", "-r", "-p'secret'", "ARC", "SRC"}, small_tree, nullptr});
  cases.push_back({"comment", {"a", "-r", "-c'NOTE.TXT'", "ARC", "SRC"}, small_tree, nullptr});
  cases.push_back({"volumes of 50 K", {"a", "-r", "-v2", "ARC", "SRC"}, small_tree, nullptr});
  cases.push_back({"move", {"m", "-r", "ARC", "SRC"}, small_tree, nullptr});
  cases.push_back({"update of an existing archive", {"a", "-r", "ARC", "SRC"}, small_tree, small_tree_changed});
  for (const char* level : {"-m0", "-m3", "-m5"})
    cases.push_back({"large files", {"a", "-r", level, "ARC", "SRC"}, large_tree, nullptr});
  cases.push_back({"large files, password", {"a", "-r", "-p'secret'", "ARC", "SRC"}, large_tree, nullptr});
  cases.push_back({"large files, move with a password", {"m", "-r", "-m1", "-p'secret'", "ARC", "SRC"}, large_tree, nullptr});
  cases.push_back({"large files, update", {"a", "-r", "-m2", "ARC", "SRC"}, large_tree, large_tree_changed});
  for (const pack_case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args[2]);
    std::map<std::string, std::string> made[2];
    std::map<std::string, std::string> left[2];
    e2e::taq_result results[2];
    const char* threads[2] = {"1", "4"};
    e2e::temp_dir dir;
    for (int t = 0; t < 2; ++t) {
      fs::remove_all(dir.file("SRC"));
      for (const auto& [name, bytes] : top_files(dir.path())) fs::remove(dir.file(name));
      c.tree(dir);
      same_dates(dir);
      if (c.change) {
        ASSERT_EQ(run_with_threads(dir, "1", {"a", "-r", "ARC", "SRC"}).status, 0);
        c.change(dir);
        same_dates(dir);
      }
      results[t] = run_with_threads(dir, threads[t], c.args);
      results[t].out = comparable(results[t].out);
      results[t].err = comparable(results[t].err);
      made[t] = top_files(dir.path());
      left[t] = files_below(dir.file("SRC"));
    }
    EXPECT_EQ(results[0].status, 0) << results[0].err;
    e2e::expect_same_runs(results, made);
    EXPECT_EQ(left[0] == left[1], true);
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
  }
}

// What the walk leaves out, met among small files packed ahead, is reported in its turn
// on standard error, between the lines of standard output as one thread writes them:
// files that cannot be opened, or that read short of the length they claim (links to
// attribute files of /sys make them: root opens any file), links that lead nowhere,
// links to directories, paths too long to pack.
TEST(parallel_commands, what_the_walk_leaves_out_is_reported_in_its_turn) {
  const char* unopenable = "/sys/bus/platform/drivers_probe";       // write only
  const char* short_read = "/sys/kernel/mm/transparent_hugepage/enabled";  // 4096 bytes, reads fewer
  std::error_code ignored;
  if (!fs::is_regular_file(unopenable, ignored) || !fs::is_regular_file(short_read, ignored) ||
      std::ifstream(unopenable).is_open())
    GTEST_SKIP() << "no attribute files to link to";
  e2e::temp_dir dir;
  for (int f = 0; f < 40; ++f)
    dir.write("SRC/F" + std::to_string(100 + f) + ".TXT", text_of(20 + static_cast<size_t>(f) * 31, 40u + f));
  fs::create_symlink(unopenable, dir.file("SRC/F110B.TXT"));
  fs::create_symlink(short_read, dir.file("SRC/F125B.TXT"));
  fs::create_symlink("missing.txt", dir.file("SRC/F105B.TXT"));
  fs::create_directories(dir.file("SRC/F115D"));
  fs::create_symlink("F115D", dir.file("SRC/F115L"));
  for (int f = 0; f < 20; ++f)
    dir.write("SRC/F115D/G" + std::to_string(f) + ".TXT", text_of(40 + static_cast<size_t>(f) * 17, 90u + f));
  std::string deep = "SRC/F130D";  // a walk below it would pass 79 characters
  while (deep.size() < 90) deep += "/DDDDDDDD";
  dir.write(deep + "/H.TXT", "too deep\n");
  std::string archive[2];
  e2e::taq_result results[2];
  const char* threads[2] = {"1", "4"};
  for (int t = 0; t < 2; ++t) {
    fs::remove(dir.file("ARC.TAQ"));
    results[t] = run_with_threads(dir, threads[t], {"a", "-r", "ARC", "SRC"}, "", true);
    results[t].out = comparable(results[t].out);
    results[t].err = comparable(results[t].err);
    archive[t] = dir.read("ARC.TAQ");
  }
  EXPECT_EQ(results[0].status, 1);
  for (const char* said : {"Unable to open file", "File changed or unreadable while packing", "Link leads nowhere",
                           "Link to a directory not followed", "Path too long to pack"})
    EXPECT_NE(results[0].out.find(said), std::string::npos) << said << "\n" << results[0].out;
  EXPECT_EQ(archive[0], archive[1]);
  EXPECT_EQ(results[0].status, results[1].status);
  EXPECT_EQ(results[0].out, results[1].out);
}

}  // namespace
