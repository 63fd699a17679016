// Tests of the add and move operations in process: the archive header, the entries a new
// archive receives, move-mode deletion, the refusals, the 4 GiB limit, aborting, and the
// shell's dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../archive/test_archive_writer.h"
#include "ops/ops_state_reset.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/engine_link.h"
#include "ops/select_files.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/platform_fixture.h"
#include "platform/threads.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"
#include "shell/panels.h"
#include "support/temp_dir.h"

namespace {

// One entry of an archive as its bytes say.
struct stored_entry {
  std::string name;
  entry_header header;
};

// Parses an archive file: its header and the chain of entries.
struct parsed_archive {
  bool readable = false;
  archive_header header;
  std::vector<stored_entry> entries;
};

parsed_archive parse(const std::string& bytes) {
  parsed_archive a;
  if (bytes.size() < archive_header_size) return a;
  a.header = header_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()));
  a.readable = header_check_ok(a.header);
  size_t at = archive_header_size;
  while (at + entry_header_size <= bytes.size()) {
    entry_header e = entry_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    if (!entry_kind_ok(e) || !entry_check_ok(e) || at + entry_header_size + e.name_length > bytes.size()) break;
    a.entries.push_back({bytes.substr(at + entry_header_size, e.name_length), e});
    if (e.entry_length == 0) break;
    at += e.entry_length;
  }
  return a;
}

std::vector<std::string> console_lines;
void note_line(const std::string& text) { console_lines.push_back(text); }
const presenter_ops recording = {.console_line = note_line,
                                 .console_progress = nullptr,
                                 .standard_output = nullptr,
                                 .first_direct_draw = nullptr,
                                 .present = nullptr,
                                 .finish = nullptr};

bool printed(const std::string& text) {
  for (const std::string& line : console_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class AddFilesTest : public host_dir_test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(host_dir_test::SetUp());
    reset_operation_state();
    ASSERT_NO_FATAL_FAILURE(enter_dir());
    console_lines.clear();
    presenter_install(&recording);
  }
  void TearDown() override {
    log_close();
    presenter_install(nullptr);
    host_dir_test::TearDown();
  }

  void file(const std::string& name, const std::string& bytes) const { tmp.write(name, bytes); }
  std::string read(const std::string& name) const { return tmp.read(name); }
  bool exists(const std::string& name) const { return tmp.exists(name); }
  void set_time(const std::string& name, int year, int month, int day, int hour, int minute, int second) const {
    test_support::set_host_time(host + "/" + name, year, month, day, hour, minute, second);
  }

  // The command line's add: archive ARC.TAQ in the temporary directory.
  int command_line_add(const char* file_arg, bool move = false) {
    settings.command_line_mode = 1;
    EXPECT_EQ(parse_file_spec(file_arg, spec_add), 0);
    std::snprintf(settings.target_archive, sizeof settings.target_archive, "%s\\ARC.TAQ", dos.c_str());
    std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s",
                  settings.target_archive);
    load_panel();
    select_matching(file_spec.selection_pattern, true);
    return move ? move_dialog() : add_dialog();
  }

  // a.txt, b.txt and c.txt selected in the shell's file view, ARC.TAQ the archive.
  void three_files_chosen_in_shell() {
    file("a.txt", "alpha");
    file("b.txt", "beta");
    file("c.txt", "gamma");
    settings.command_line_mode = 0;
    load_panel();
    select_matching("*.TXT", true);
    std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s\\ARC.TAQ", dos.c_str());
  }
  void load_panel() {
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dos.c_str());
    load_list(panel.current_dir);
    panel.selected_count = 0;
    panel.selected_bytes = 0;
  }
};

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct header_case {
  const char* what;
  uint8_t password_set;
  const char* password;
  bool commented;
  bool enciphered;
};

TEST_F(AddFilesTest, WriteHeaderFillsEveryField) {
  const header_case cases[] = {
      {"plain", 0, "", false, false},
      {"with a password", 1, "secret", false, true},
      {"empty password enciphers nothing", 1, "", false, false},
      {"with a comment", 0, "", true, false},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.password_set = c.password_set;
    std::snprintf(settings.password, sizeof settings.password, "%s", c.password);
    add_state.output = dos_create("HEAD.TAQ");
    ASSERT_GE(add_state.output, 0);
    engine_stream& s = linked_stream();
    link_engine_settings(s, options_from_settings());
    EXPECT_EQ(write_header(c.commented), 0);
    dos_close(add_state.output);
    const std::string bytes = read("HEAD.TAQ");
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "WUMP");
    EXPECT_EQ(uint8_t(bytes[4]), 10);
    EXPECT_EQ(uint8_t(bytes[5]), c.enciphered ? 1 : 0);
    EXPECT_EQ(uint8_t(bytes[6]), c.commented ? 1 : 0);
    EXPECT_EQ(uint8_t(bytes[7]), c.enciphered ? password_check_byte(s) : 0);
    EXPECT_EQ(uint8_t(bytes[8]), 0);
    EXPECT_EQ(uint8_t(bytes[9]), 100);
    EXPECT_TRUE(header_check_ok(header_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()))));
    EXPECT_EQ(uint8_t(bytes[11]), 0);
  }
}

TEST_F(AddFilesTest, NewArchiveHoldsEveryNonEmptyFileWithItsDateAndCrc) {
  const std::string a(5000, 'a'), b = "hello, world\n";
  file("a.txt", a);
  file("docs/b.txt", b);
  file("docs/empty.txt", "");
  set_time("a.txt", 1998, 6, 15, 10, 20, 30);
  settings.recurse = 1;
  EXPECT_EQ(command_line_add("DOCS"), 1);
  parsed_archive arc = parse(read("ARC.TAQ"));
  ASSERT_TRUE(arc.readable);
  ASSERT_EQ(arc.entries.size(), 1u);
  EXPECT_EQ(arc.entries[0].name, "DOCS\\B.TXT");
  EXPECT_EQ(arc.entries[0].header.unpacked_size, b.size());
  EXPECT_EQ(arc.entries[0].header.crc, crc_of(b));

  ASSERT_EQ(std::filesystem::remove(host + "/ARC.TAQ"), true);
  selection_reset();
  EXPECT_EQ(command_line_add("*.*"), 1);
  arc = parse(read("ARC.TAQ"));
  ASSERT_EQ(arc.entries.size(), 1u);
  EXPECT_EQ(arc.entries[0].name, "A.TXT");
  EXPECT_EQ(arc.entries[0].header.crc, crc_of(a));
  EXPECT_EQ(arc.entries[0].header.date, ((1998 - 1980) << 9) | (6 << 5) | 15);
  EXPECT_EQ(arc.entries[0].header.time, (10 << 11) | (20 << 5) | 15);
  EXPECT_TRUE(printed("Creating TAQ Archive " + dos + "\\ARC.TAQ"));
  EXPECT_TRUE(printed(" \xFE Using  Normal  method."));
  EXPECT_TRUE(printed("Done, 1 file(s) processed") || printed(" Done, 1 file(s) processed"));
  EXPECT_EQ(outcome_exit_status(), 0);
}

TEST_F(AddFilesTest, StoredNameComesFromTheSourceNotTheProgressLines) {
  file("a.txt", "some text");
  const struct {
    const char* label;
    const char* stored_path;
    const char* bare_name;
    const char* entry_name;
  } rows[] = {
      {"a walked file", "SUB\\A.TXT", "A.TXT", "SUB\\A.TXT"},
      {"a panel file", "", "A.TXT", "A.TXT"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    add_state.options = options_from_settings();
    add_state.output = dos_create("NAMES.TAQ");
    ASSERT_GE(add_state.output, 0);
    engine_stream& s = linked_stream();
    link_engine_settings(s, add_state.options);
    ASSERT_EQ(write_header(false), 0);
    // Whatever the progress lines last showed, the entry takes the source's names.
    std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", "OTHER\\B.TXT");
    std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", "B.TXT");
    const int handle = dos_open("A.TXT", open_read);
    ASSERT_GE(handle, 0);
    store_file(pack_source{handle, 0, 0, r.stored_path, r.bare_name});
    dos_close(handle);
    out_flush(s);
    dos_close(add_state.output);
    add_state.output = -1;
    s.archive.handle = -1;
    const parsed_archive arc = parse(read("NAMES.TAQ"));
    ASSERT_EQ(arc.entries.size(), 1u);
    EXPECT_EQ(arc.entries[0].name, r.entry_name);
    EXPECT_STREQ(progress.bare_name, r.bare_name) << "the progress lines show the file being packed";
  }
}

TEST_F(AddFilesTest, NothingToPackMakesNoArchive) {
  file("empty.txt", "");
  EXPECT_EQ(command_line_add("*.*"), 1);
  EXPECT_FALSE(exists("ARC.TAQ"));
  EXPECT_EQ(test_archive::temporary_file_in(host), "");
  EXPECT_EQ(outcome_exit_status(), 1);
}

TEST_F(AddFilesTest, MoveDeletesPackedFilesButKeepsEmptyAndReadOnlyOnes) {
  file("a.txt", "alpha");
  file("b.txt", "beta");
  file("empty.txt", "");
  file("locked.txt", "read only");
  chmod((host + "/locked.txt").c_str(), 0444);
  const bool read_only_seen = access((host + "/locked.txt").c_str(), W_OK) != 0;  // not for root
  EXPECT_EQ(command_line_add("*.TXT", true), 1);
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_FALSE(exists("b.txt"));
  EXPECT_TRUE(exists("empty.txt"));
  // The progress line fills its row to the last column but one, so the line after it
  // starts with its first blank at the end of that row.
  EXPECT_TRUE(printed("Deleting  A.TXT"));
  if (read_only_seen) {
    EXPECT_TRUE(exists("locked.txt"));
    EXPECT_TRUE(printed("Could Not Delete LOCKED.TXT"));
    EXPECT_EQ(outcome_exit_status(), 1);
  }
  parsed_archive arc = parse(read("ARC.TAQ"));
  EXPECT_EQ(arc.entries.size(), 3u);  // the read-only file is in the archive all the same
  EXPECT_FALSE(add_state.move_flag);
}

TEST_F(AddFilesTest, MovedFileThatCannotBeDeletedMakesTheStatusOne) {
  file("a.txt", "alpha");
  file("b.txt", "beta");
  fault_fail_next_delete(EPERM);  // the first moved file's delete, once the archive is in place
  EXPECT_EQ(command_line_add("*.TXT", true), 1);
  faults_reset();
  EXPECT_TRUE(printed("Could Not Delete A.TXT"));
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_FALSE(exists("b.txt"));
  EXPECT_EQ(parse(read("ARC.TAQ")).entries.size(), 2u);
  EXPECT_EQ(outcome_exit_status(), 1);
}

TEST_F(AddFilesTest, FileOf4GiBIsRefusedWithABoxAndALogLine) {
  file("data/small.txt", "small");
  {
    std::ofstream(host + "/data/huge.bin").close();
    ASSERT_EQ(truncate((host + "/data/huge.bin").c_str(), 0x100000000LL), 0);  // sparse
  }
  ASSERT_EQ(log_open(), 0);
  EXPECT_EQ(command_line_add("DATA"), 1);
  log_close();
  parsed_archive arc = parse(read("ARC.TAQ"));
  ASSERT_EQ(arc.entries.size(), 1u);
  EXPECT_EQ(arc.entries[0].name, "DATA\\SMALL.TXT");
  EXPECT_EQ(progress.error_count, 1u);
  const std::string log = exists(log_file_name) ? read(log_file_name) : read("ZEV_.LOG");
  EXPECT_NE(log.find("File of 4 GiB or more not stored: DATA\\HUGE.BIN"), std::string::npos);
  EXPECT_EQ(outcome_exit_status(), 1);
}

TEST_F(AddFilesTest, FileThatIsNotAnArchiveIsNeverOverwritten) {
  file("a.txt", "alpha");
  file("arc.taq", "not an archive at all");
  EXPECT_EQ(command_line_add("*.*"), 0);
  EXPECT_EQ(read("arc.taq"), "not an archive at all");
  EXPECT_EQ(outcome_exit_status(), 1);
}

TEST_F(AddFilesTest, ArchiveThatCannotBeCreatedStopsTheRun) {
  file("a.txt", "alpha");
  settings.command_line_mode = 1;
  ASSERT_EQ(parse_file_spec("*.*", spec_add), 0);
  std::snprintf(settings.target_archive, sizeof settings.target_archive, "%s\\NODIR\\ARC.TAQ", dos.c_str());
  load_panel();
  select_matching(file_spec.selection_pattern, true);
  EXPECT_EQ(add_dialog(), 0);
  EXPECT_FALSE(exists("NODIR"));
  EXPECT_EQ(outcome_exit_status(), 1);
  EXPECT_FALSE(printed("Building list"));  // nothing was counted
}

TEST_F(AddFilesTest, VolumesWithPasswordAreRefusedMakingNothing) {
  file("a.txt", "alpha");
  settings.volume_index = 3;
  settings.password_set = 1;
  std::snprintf(settings.password, sizeof settings.password, "%s", "pw");
  EXPECT_EQ(command_line_add("*.*"), 0);
  EXPECT_FALSE(exists("ARC.TAQ"));
  // An empty file under the name (left by an older run) holds nothing: the next run
  // makes the archive anew in its place.
  file("ARC.TAQ", "");
  settings.volume_index = 0;
  settings.password_set = 0;
  reset_run_outcome();
  EXPECT_EQ(command_line_add("*.*"), 1);
  EXPECT_EQ(parse(read("ARC.TAQ")).entries.size(), 1u);
}

// Queues what it takes to answer the abort poll with "Cancel" at the poll after `polls`
// quiet ones: a key for the poll to see, a pause to end the box's flush, Tab, Enter.
void cancel_at_poll(int polls) {
  queue_pause();  // the run's own flush at its start
  for (int i = 0; i < polls; ++i) queue_pause();
  queue_key('x');
  queue_pause();
  queue_key(key_tab);
  queue_key(key_enter);
}

TEST_F(AddFilesTest, AbortWhileCreatingLeavesNoArchive) {
  three_files_chosen_in_shell();
  cancel_at_poll(2);  // the second file's poll (the first file's poll while it is read counts too)
  EXPECT_EQ(run_add(archive_state.current_archive, panel.last_index), 1);
  EXPECT_EQ(progress.files_processed, 1u);
  EXPECT_FALSE(exists("ARC.TAQ"));
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_EQ(outcome_exit_status(), 1);
}

TEST_F(AddFilesTest, AbortWhileMovingLeavesNoArchiveAndEveryFile) {
  three_files_chosen_in_shell();
  add_state.move_flag = true;
  cancel_at_poll(2);  // the second file's poll, after the first file's own
  EXPECT_EQ(run_add(archive_state.current_archive, panel.last_index), 1);
  // Moved files go only once the archive is in place; an aborted one never is.
  EXPECT_FALSE(exists("ARC.TAQ"));
  EXPECT_EQ(test_archive::temporary_file_in(host), "");
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_TRUE(exists("b.txt"));
  EXPECT_EQ(outcome_exit_status(), 1);
}

// Text long enough for its steps to be drawn, which the counting pass hands to the
// workers as it finds it; `seed` varies its words.
std::string long_text(size_t size, uint32_t seed) {
  static const char* words[] = {"int", "return", "struct", "const", "char", "while", "static", "}\n"};
  std::string out;
  for (uint32_t x = seed * 2654435761u + 1; out.size() < size;) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 8];
    out += ' ';
  }
  out.resize(size);
  return out;
}

// Runs the next add with `threads` threads (the count is read once per process).
struct thread_count_scope {
  explicit thread_count_scope(const char* threads) {
    setenv("TAQ_THREADS", threads, 1);
    worker_threads_reset();
  }
  ~thread_count_scope() {
    unsetenv("TAQ_THREADS");
    worker_threads_reset();
  }
};

// What happens to DOCS\\LONG.TXT once the counting pass has found every file.
struct between_passes {
  const char* what;
  void (*change)(const std::string& host);
  bool stored;                               // the archive holds LONG.TXT
  std::string (*expected)(size_t size_before);  // and these are its bytes
};
const between_passes* pending_change = nullptr;
std::string changed_host;
uint32_t files_to_count = 0;

// Before each use of the screen: the list line after the counting pass is the first
// with every file found.
void change_after_counting() {
  if (!pending_change || selection.files_found != files_to_count) return;
  const between_passes* c = pending_change;
  pending_change = nullptr;
  c->change(changed_host);
}

TEST_F(AddFilesTest, AFileChangedBetweenTheCountAndItsTurnIsPackedAsItIsThen) {
  const between_passes cases[] = {
      {"unchanged", [](const std::string&) {}, true, [](size_t size) { return long_text(size, 1); }},
      // The same length and the same date: only the host's change time tells.
      {"written over in place, its date put back",
       [](const std::string& h) {
         const std::string path = h + "/docs/long.txt";
         struct stat st {};
         ASSERT_EQ(stat(path.c_str(), &st), 0);
         std::ofstream(path, std::ios::binary | std::ios::in) << long_text(static_cast<size_t>(st.st_size), 2);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       true, [](size_t size) { return long_text(size, 2); }},
      {"replaced by another file",
       [](const std::string& h) {
         std::ofstream(h + "/docs/new.tmp", std::ios::binary) << long_text(150000, 3);
         // The tree's one date, so that the two runs store the same date for it however
         // far apart they write it.
         struct stat st {};
         ASSERT_EQ(stat((h + "/docs/second.txt").c_str(), &st), 0);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (h + "/docs/new.tmp").c_str(), times, 0), 0);
         std::filesystem::rename(h + "/docs/new.tmp", h + "/docs/long.txt");
       },
       true, [](size_t) { return long_text(150000, 3); }},
      {"removed", [](const std::string& h) { std::filesystem::remove(h + "/docs/long.txt"); }, false,
       [](size_t) { return std::string(); }},
  };
  settings.recurse = 1;
  // Read whole by its worker, and read a piece at a time with its image spilled.
  for (const size_t size : {110000u, 300000u}) {
    for (const between_passes& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
      const std::string before = long_text(size, 1), expected = c.expected(size);
      std::string archives[2];
      const char* threads[2] = {"1", "4"};
      for (int t = 0; t < 2; ++t) {
        std::filesystem::remove_all(host + "/docs");
        std::filesystem::remove(host + "/ARC.TAQ");
        file("docs/long.txt", before);
        file("docs/second.txt", long_text(200000, 4));
        for (int i = 0; i < 40; ++i) file("docs/f" + std::to_string(i) + ".txt", long_text(100 + i * 50, 5 + i));
        // One date in both runs, whenever each writes the tree: the entries record it.
        for (const auto& e : std::filesystem::directory_iterator(host + "/docs"))
          set_time("docs/" + e.path().filename().string(), 2021, 6, 15, 12, 0, 0);
        selection_reset();
        const thread_count_scope scope(threads[t]);
        pending_change = &c;
        changed_host = host;
        files_to_count = 42;
        set_before_screen_use(change_after_counting);
        EXPECT_EQ(command_line_add("DOCS"), 1);
        set_before_screen_use(nullptr);
        EXPECT_EQ(pending_change, nullptr);  // the change was made
        archives[t] = read("ARC.TAQ");
      }
      EXPECT_EQ(archives[0] == archives[1], true);
      const parsed_archive arc = parse(archives[1]);
      ASSERT_TRUE(arc.readable);
      EXPECT_EQ(arc.entries.size(), c.stored ? 42u : 41u);
      bool held = false;
      for (const stored_entry& e : arc.entries)
        if (e.name == "DOCS\\LONG.TXT") {
          held = true;
          EXPECT_EQ(e.header.unpacked_size, expected.size());
          EXPECT_EQ(e.header.crc, crc_of(expected));
        }
      EXPECT_EQ(held, c.stored);
      EXPECT_EQ(test_archive::temporary_file_in(host), "");
    }
  }
}

// A stop while the counting pass goes on, with long files already handed to the
// workers: nothing is written, nothing is left, and the next run packs as ever.
TEST_F(AddFilesTest, AStopWhileCountingLeavesNoArchiveAndNoWorkerBehind) {
  const thread_count_scope scope("4");
  settings.recurse = 1;
  file("docs/a.txt", long_text(200000, 1));
  file("docs/b.txt", long_text(200000, 2));
  file("docs/c.txt", long_text(200000, 3));
  file("docs/d.txt", "short");
  cancel_at_poll(4);  // in the counting pass, after the first files were found
  EXPECT_EQ(command_line_add("DOCS"), 1);
  EXPECT_FALSE(printed("method."));  // it stopped before the packing pass
  EXPECT_EQ(progress.files_processed, 0u);
  EXPECT_FALSE(exists("ARC.TAQ"));
  EXPECT_EQ(test_archive::temporary_file_in(host), "");
  EXPECT_EQ(outcome_exit_status(), 1);

  reset_operation_state();
  selection_reset();
  settings.recurse = 1;
  EXPECT_EQ(command_line_add("DOCS"), 1);
  EXPECT_EQ(parse(read("ARC.TAQ")).entries.size(), 4u);
}

struct proposal_case {
  const char* what;
  const char* current_dir;
  const char* select;  // pattern to select, or nullptr
  const char* cursor;  // entry under the cursor
  const char* proposal;
};

TEST_F(AddFilesTest, ProposedArchiveName) {
  file("report.txt", "r");
  file("notes", "n");
  const proposal_case cases[] = {
      {"selection: the directory's last component", "C:\\WORK\\PROJECT", "*.*", "REPORT.TXT", "PROJECT.taq"},
      {"selection: cut at the first dot", "C:\\WORK\\V1.2", "*.*", "REPORT.TXT", "V1.taq"},
      {"selection at a root", "C:\\", "*.*", "REPORT.TXT", "ALLFILES.taq"},
      {"no selection: the cursor's name", "C:\\WORK", nullptr, "REPORT.TXT", "REPORT.taq"},
      {"no selection, no extension", "C:\\WORK", nullptr, "NOTES", "NOTES.taq"},
      {"cursor on the parent", "C:\\WORK", nullptr, "..", ""},
  };
  for (const proposal_case& c : cases) {
    SCOPED_TRACE(c.what);
    load_panel();
    if (c.select) select_matching(c.select, true);
    for (int32_t i = 0; i <= panel.last_index; ++i) {
      char name[entry_file_name_size];
      if (std::string(entry_file_name(name, i, false)) == c.cursor) panel.cursor_index = i;
    }
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", c.current_dir);
    char proposal[add_path_size];
    propose_archive_name(proposal);
    EXPECT_STREQ(proposal, c.proposal);
  }
}

std::string row_text(int y, int x1, int x2) {
  std::string bytes;
  for (int x = x1; x <= x2; ++x) bytes += static_cast<char>(video_get(x, y).ch);
  return bytes;
}

// Looks at the dialog while it waits, then answers it.
std::string dialog_title_row;
bool dialog_seen = false;
bool answer_dialog(int) {
  // The proposal on the input line shows that the line has emptied the keyboard buffer.
  if (!dialog_seen && row_text(8, 4, 74).find(".taq") != std::string::npos) {
    dialog_seen = true;
    dialog_title_row = row_text(6, 2, 76);
    for (int i = 0; i < 12; ++i) queue_key(key_backspace);
    queue_text("NEW");
    queue_key(key_enter);
  }
  return !dialog_seen || queued_events() != 0;  // exhausted once the answer is read
}

TEST_F(AddFilesTest, ShellDialogTakesTheTypedNameAsTyped) {
  file("a.txt", "alpha");
  settings.command_line_mode = 0;
  load_panel();
  select_matching("A.TXT", true);
  dialog_seen = false;
  static const input_source_ops source = {.read = answer_dialog};
  input_set_source(&source);
  const int result = add_dialog();
  input_set_source(nullptr);
  EXPECT_TRUE(dialog_seen);
  EXPECT_NE(dialog_title_row.find(" Add To Archive "), std::string::npos);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(exists("NEW"));  // no extension added to a typed name
  EXPECT_EQ(parse(read("NEW")).entries.size(), 1u);
}

TEST_F(AddFilesTest, ShellDialogCancelledDoesNothing) {
  file("a.txt", "alpha");
  settings.command_line_mode = 0;
  load_panel();
  select_matching("A.TXT", true);
  queue_key(key_escape);
  EXPECT_EQ(move_dialog(), 0);
  EXPECT_FALSE(add_state.move_flag);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host), {}), 1);
}

}  // namespace
