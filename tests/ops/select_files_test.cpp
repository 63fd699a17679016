// Tests of file selection: which panel entries take part, the command-line and shell
// walks with their recursion rules, the exception and self-exclusion tests, empty
// files, the stored names and the "Building list : " line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ops/ops_state_reset.h"
#include "ops/pack_ahead.h"
#include "archive/archive_lock.h"
#include "archive/catalogue.h"
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/add_files.h"
#include "ops/select_files.h"
#include "ops/update_archive.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/platform_fixture.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"
#include "shell/panels.h"
#include "support/temp_dir.h"

namespace {

// Names the packing pass handed over, as stored (stored path, else bare name).
std::vector<std::string> handed;
void record(const pack_source& source) {
  EXPECT_GE(source.handle, 0);
  handed.push_back(progress.stored_path[0] ? progress.stored_path : progress.bare_name);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class SelectFilesTest : public host_dir_test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(host_dir_test::SetUp());
    reset_operation_state();
    handed.clear();
    ASSERT_NO_FATAL_FAILURE(enter_dir());
    std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s\\ARC.TAQ",
                  dos.c_str());
  }

  void file(const std::string& name, size_t size = 10) const { tmp.write(name, std::string(size, 'x')); }

  // The tree the walks run over.
  void standard_tree() const {
    file("a.txt");
    file("b.doc");
    file("empty.txt", 0);
    file("arc.taq");            // the archive's name, but not the archive of the run
    file("docs/x.txt");
    file("docs/y.doc");
    file("docs/TAQ_1890.)1(");  // the temporary file's old name: never packed
    file("docs/TQ4ZK2QA.)1(");  // the name of a temporary file of another run: never packed
    file("docs/arc.taq");       // the archive's name in a walked directory
    file("docs/sub/z.txt");
    file("docs/sub/w.doc");
  }

  void load_panel() {
    std::snprintf(panel.current_dir, sizeof panel.current_dir, "%s", dos.c_str());
    load_list(panel.current_dir);
  }

  int32_t index_of(const char* name) const {
    for (int32_t i = 0; i <= panel.last_index; ++i) {
      char text[entry_file_name_size];
      if (std::string(entry_file_name(text, i, false)) == name) return i;
    }
    return -1;
  }

  // The command line's way: parse the argument, select like the dispatcher, count, pack.
  uint32_t run_command_line(const char* file_arg, bool recurse) {
    settings.command_line_mode = 1;
    settings.recurse = recurse ? 1 : 0;
    EXPECT_EQ(parse_file_spec(file_arg, spec_add), 0);
    load_panel();
    select_matching(file_spec.selection_pattern, true);
    const uint32_t found = count_files(panel.last_index);
    pack_selection(panel.last_index, record);
    return found;
  }

  uint32_t run_shell() {
    const uint32_t found = count_files(panel.last_index);
    pack_selection(panel.last_index, record);
    return found;
  }
};

struct command_line_case {
  const char* what;
  const char* file_arg;
  bool recurse;
  uint32_t found;  // the counting pass's answer
  std::vector<std::string> packed;
};

TEST_F(SelectFilesTest, CommandLineWalksFollowTheRecursionRules) {
  // The counting pass finds exactly the files the packing pass stores (the empty file
  // is handed over, and left out by the storing step).
  const command_line_case cases[] = {
      {"*.* packs the current directory's files", "*.*", false, 3, {"A.TXT", "ARC.TAQ", "B.DOC", "EMPTY.TXT"}},
      {"*.* never packs subdirectories, even with -r", "*.*", true, 3, {"A.TXT", "ARC.TAQ", "B.DOC", "EMPTY.TXT"}},
      {"no argument is *.*", nullptr, false, 3, {"A.TXT", "ARC.TAQ", "B.DOC", "EMPTY.TXT"}},
      {"*.TXT", "*.TXT", false, 1, {"A.TXT", "EMPTY.TXT"}},
      {"DOCS\\*.TXT with -r does not follow subdirectories", "DOCS\\*.TXT", true, 1, {"DOCS\\X.TXT"}},
      {"DOCS without -r", "DOCS", false, 3, {"DOCS\\X.TXT", "DOCS\\Y.DOC", "DOCS\\ARC.TAQ"}},
      {"DOCS with -r descends", "DOCS", true, 5,
       {"DOCS\\X.TXT", "DOCS\\Y.DOC", "DOCS\\ARC.TAQ", "DOCS\\SUB\\Z.TXT", "DOCS\\SUB\\W.DOC"}},
      {"a directory part below the first", "DOCS\\SUB\\*.DOC", false, 1, {"DOCS\\SUB\\W.DOC"}},
  };
  standard_tree();
  for (const command_line_case& c : cases) {
    SCOPED_TRACE(c.what);
    selection_reset();
    handed.clear();
    EXPECT_EQ(run_command_line(c.file_arg, c.recurse), c.found);
    EXPECT_EQ(sorted(handed), sorted(c.packed));
  }
}

TEST_F(SelectFilesTest, CountingNotesTheTwoLargestFilesItWouldPack) {
  // A temporary file's name and a file outside the walk are not packed, so not counted.
  const struct {
    const char* what;
    const char* file_arg;
    uint32_t largest, second;
  } cases[] = {
      {"walked files at every level", "DOCS", 700, 500},
      {"one file alone", "DOCS\\SUB\\*.DOC", 40, 0},
      {"the current directory's files", "*.*", 300, 20},
      // Above the limit of packing ahead a file is stored on all cores by the pass itself.
      {"a file too long to pack ahead", "HUGE", 80, 0},
  };
  file("a.txt", 300);
  file("b.doc", 20);
  file("docs/x.txt", 500);
  file("docs/TQ4ZK2QA.)1(", 9000);
  file("docs/sub/z.txt", 700);
  file("docs/sub/w.doc", 40);
  file("docs/sub/v.txt", 500);  // as large as the second: the second stays 500
  file("huge/small.txt", 80);
  file("huge/big.bin", 0);
  ASSERT_EQ(truncate(tmp.file("huge/big.bin").c_str(), off_t{pack_ahead_file_limit} + 1), 0);  // sparse
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    selection_reset();
    handed.clear();
    run_command_line(c.file_arg, true);
    EXPECT_EQ(selection.largest[0], c.largest);
    EXPECT_EQ(selection.largest[1], c.second);
  }
}

TEST_F(SelectFilesTest, ShellSelectedDirectoryIsWalkedWhole) {
  standard_tree();
  load_panel();
  select_matching("DOCS", true);
  ASSERT_EQ(panel.selected_count, 1u);
  EXPECT_EQ(run_shell(), 5u);  // the recursion switch is off, yet every level is walked
  EXPECT_EQ(sorted(handed),
            sorted({"DOCS\\X.TXT", "DOCS\\Y.DOC", "DOCS\\ARC.TAQ", "DOCS\\SUB\\Z.TXT", "DOCS\\SUB\\W.DOC"}));
  EXPECT_FALSE(entry_selected(*panel_at(index_of("DOCS"))));
  EXPECT_EQ(panel.selected_count, 0u);
}

TEST_F(SelectFilesTest, ShellSelectedFilesKeepTheirBareNames) {
  standard_tree();
  load_panel();
  select_matching("*.*", true);
  set_entry_selected(*panel_at(index_of("DOCS")), false);
  panel.selected_count -= 1;
  EXPECT_EQ(run_shell(), 3u);  // A.TXT, B.DOC and ARC.TAQ; the empty file is not counted
  // The empty file goes to the storing step, which leaves it out.
  EXPECT_EQ(sorted(handed), sorted({"A.TXT", "ARC.TAQ", "B.DOC", "EMPTY.TXT"}));
  EXPECT_EQ(selection.bytes_found, 30u);
  EXPECT_FALSE(entry_selected(*panel_at(index_of("A.TXT"))));  // packed entries lose their mark
}

TEST_F(SelectFilesTest, TheRunsOwnFilesAreLeftOutByIdentityNotByName) {
  standard_tree();
  // The archive being updated is the one this run holds; the output slot holds the
  // file being written. Files merely named like them are packed.
  ASSERT_EQ(archive_lock_take(change_lock, (dos + "\\ARC.TAQ").c_str()), archive_locked);
  const int output = dos_open((dos + "\\DOCS\\Y.DOC").c_str(), open_read);
  ASSERT_GE(output, 0);
  own_files.output_slot = &output;
  const uint32_t found = run_command_line("DOCS", true);
  EXPECT_EQ(found, 4u);
  EXPECT_EQ(sorted(handed),
            sorted({"DOCS\\X.TXT", "DOCS\\ARC.TAQ", "DOCS\\SUB\\Z.TXT", "DOCS\\SUB\\W.DOC"}));
  handed.clear();
  selection_reset();
  own_files.output_slot = &output;
  EXPECT_EQ(run_command_line("*.*", false), 2u);
  EXPECT_EQ(sorted(handed), sorted({"A.TXT", "B.DOC", "EMPTY.TXT"}));
  own_files.output_slot = nullptr;
  dos_close(output);
  archive_unlock(change_lock);
}

TEST_F(SelectFilesTest, NothingSelectedTakesTheCursorEntryAlone) {
  standard_tree();
  load_panel();
  panel.cursor_index = index_of("B.DOC");
  ASSERT_GE(panel.cursor_index, 0);
  EXPECT_EQ(run_shell(), 1u);
  EXPECT_EQ(handed, std::vector<std::string>{"B.DOC"});
}

TEST_F(SelectFilesTest, NothingSelectedAndCursorOnParentDoesNothing) {
  standard_tree();
  load_panel();
  panel.cursor_index = index_of("..");
  ASSERT_GE(panel.cursor_index, 0);
  EXPECT_EQ(run_shell(), 0u);
  EXPECT_TRUE(handed.empty());
}

TEST_F(SelectFilesTest, ExceptionListLeavesOutListedExtensionsOnly) {
  std::snprintf(settings.exception_list, sizeof settings.exception_list, "%s",
                " ARC, ARJ, TAQ, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO, ");
  file("x.zip");
  file("x.zi");
  file("sub/y.zip");
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "exceptions on" : "exceptions off");
    settings.exceptions_enabled = on;
    selection_reset();
    handed.clear();
    load_panel();
    select_matching("*.*", true);
    EXPECT_EQ(run_shell(), on ? 1u : 3u);
    EXPECT_EQ(selection.files_excepted, on ? 2u : 0u);
    EXPECT_EQ(sorted(handed), on ? sorted({"X.ZI"}) : sorted({"X.ZI", "X.ZIP", "SUB\\Y.ZIP"}));
    // Walked files add their size even when excepted; chosen ones only when packed.
    EXPECT_EQ(selection.bytes_found, on ? 20u : 30u);
  }
}

struct name_case {
  const char* name;
  bool enabled;
  const char* list;
  bool excepted;
};

TEST_F(SelectFilesTest, IsExceptedComparesTheExtensionWithTheList) {
  const char* standard = " ARC, ARJ, TAQ, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO, ";
  const name_case cases[] = {
      {"X.ZIP", true, standard, true},   {"x.zip", true, standard, true},
      {"X.ZI", true, standard, false},   {"X.IP", true, standard, false},
      {"NOEXT", true, standard, false},  {"NOEXT", true, " ZIP, ,", true},
      {"X.ZIP", false, standard, false}, {"X.zip", true, " zip,", true},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " against \"" + c.list + "\"");
    settings.exceptions_enabled = c.enabled;
    std::snprintf(settings.exception_list, sizeof settings.exception_list, "%s", c.list);
    EXPECT_EQ(is_excepted(c.name), c.excepted);
  }
}

TEST_F(SelectFilesTest, MayPackRefusesTemporaryNamesOnly) {
  std::snprintf(archive_state.current_archive, sizeof archive_state.current_archive, "%s",
                "C:\\SOME\\DIR\\BACK.TAQ");
  const std::pair<const char*, bool> cases[] = {
      {"BACK.TAQ", true},  {"back.taq", true},  {"TAQ_1890.)1(", false}, {"TQ0Z9A7B.)1(", false},
      {"BACK.TA", true},   {"BACK", true},      {"OTHER.TXT", true},
  };
  for (const auto& [name, allowed] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(may_pack(name), allowed);
  }
}

TEST_F(SelectFilesTest, ReplacedNamesAreNotPackedAgain) {
  file("a.txt");
  file("sub/b.txt");
  file("sub/c.txt");
  selection.updating = true;
  replaced_names_clear(replaced_names);
  ASSERT_EQ(replaced_names_add(replaced_names, "A.TXT"), 0);
  ASSERT_EQ(replaced_names_add(replaced_names, "sub\\b.txt"), 0);
  load_panel();
  select_matching("*.*", true);
  run_shell();
  replaced_names_clear(replaced_names);
  EXPECT_EQ(handed, std::vector<std::string>{"SUB\\C.TXT"});
}

// Every row the console reported while the list line was being written.
std::vector<std::string> progress_rows;
void note_row(const std::string& text) { progress_rows.push_back(text); }
void ignore_line(const std::string&) {}

TEST_F(SelectFilesTest, ListLineShowsEvery345thFileAndAtTheEnd) {
  for (int i = 0; i < 700; ++i) file("many/f" + std::to_string(i) + ".txt", 1);
  file("many/empty.txt", 0);  // met while counting, but not found
  static const presenter_ops recording = {.console_line = ignore_line,
                                          .console_progress = note_row,
                                          .standard_output = nullptr,
                                          .first_direct_draw = nullptr,
                                          .present = nullptr,
                                          .finish = nullptr};
  presenter_install(&recording);
  progress_rows.clear();
  load_panel();
  select_matching("MANY", true);
  EXPECT_EQ(count_files(panel.last_index), 700u);
  show_list_line(true);
  presenter_install(nullptr);

  // Each showing is four console writes. The empty file comes first in the directory
  // and refreshes the line too (at 0 found), then 0, 345 and 690 found, then the end.
  EXPECT_EQ(progress_rows.size(), 5u * 4u);
  ASSERT_FALSE(progress_rows.empty());
  EXPECT_EQ(progress_rows.back(), "Building list :  700 found,  0 excepted.");
  auto shown = [](const char* text) {
    return std::any_of(progress_rows.begin(), progress_rows.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shown(":  345 found,"));
  EXPECT_TRUE(shown(":  690 found,"));
  EXPECT_FALSE(shown(":  1 found,"));
  EXPECT_FALSE(shown(":  346 found,"));
}

}  // namespace
