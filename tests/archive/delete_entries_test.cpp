// Tests of deleting entries: which entries go for the command line's masks and for the
// shell's chosen items, the copy of everything else byte for byte, the emptied archive,
// and the refusals that leave the archive alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delete_test_support.h"

using namespace test_archive;
using namespace delete_test;

namespace {

// A varied archive: top-level files, a directory with a subdirectory, packed data of
// different lengths (one longer than a copy piece of 8,991 bytes).
std::vector<entry_spec> sample_entries() {
  std::vector<entry_spec> e = named({"A.TXT", "B.DOC", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT", "README",
                                     "DOCSX\\E.TXT", "LONG.TXT"});
  // Each entry gets its own size, packed length and check value, so a copy that swaps or shifts
  // entries cannot compare equal. DOCS\C.TXT at index 2, for example, gets size 102, packed length
  // 13 and check value 0x1002.
  for (size_t i = 0; i < e.size(); ++i) {
    e[i].size = static_cast<uint32_t>(100 + i);
    e[i].packed = static_cast<uint32_t>(3 + i * 5);
    e[i].crc = static_cast<uint32_t>(0x1000 + i);
  }
  // Replaces the 33 the loop gave LONG.TXT. In pieces of 8,991 bytes, 20,000 bytes take three:
  // 8,991, 8,991 and 2,018.
  e.back().packed = 20000;
  return e;
}

// Builds the expected list for a rewritten archive: the kept entries stay in their old order.
// Names are compared whole and in exact case, and a name in gone that matches no entry is ignored,
// so a misspelt one leaves its entry in the expected archive.
std::vector<entry_spec> without(const std::vector<entry_spec>& all, const std::vector<std::string>& gone) {
  std::vector<entry_spec> kept;
  for (const entry_spec& e : all) {
    bool removed = false;
    for (const std::string& g : gone) removed = removed || g == e.name;
    if (!removed) kept.push_back(e);
  }
  return kept;
}

// dir_filter is empty or ends in a backslash, and the extension mask carries no dot. deleted must
// hold full stored names, because its length is checked against the delete count and its names go
// to without().
struct mask_case {
  const char* label;
  const char* dir_filter;
  const char* name_mask;
  const char* ext_mask;
  std::vector<std::string> deleted;
};

TEST_F(DeleteTest, CommandLineMasksChooseTheEntriesAndTheRestIsCopiedByteForByte) {
  const mask_case cases[] = {
      {"*.TXT: top-level TXT only", "", "*", "TXT", {"A.TXT", "LONG.TXT"}},
      {"DOCS\\*.*: everything below DOCS\\", "DOCS\\", "*", "*", {"DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {"DOCS\\*.TXT: DOCS\\ itself only", "DOCS\\", "*", "TXT", {"DOCS\\C.TXT"}},
      {"?.TXT: one-letter names", "", "?", "TXT", {"A.TXT"}},
      {"lower-case masks", "", "b", "doc", {"B.DOC"}},
      {"README without extension", "", "README", "", {"README"}},
      {"DOCS\\SUB\\D.TXT exactly", "DOCS\\SUB\\", "D", "TXT", {"DOCS\\SUB\\D.TXT"}},
  };
  for (const mask_case& c : cases) {
    SCOPED_TRACE(c.label);
    catalogue_reset();
    open(make_archive(sample_entries()));
    // A result of 1 does not prove success by itself, since the damaged and stopped walks further
    // down return 1 too. abort_state must be 0 as well.
    EXPECT_EQ(delete_by_masks(c.dir_filter, c.name_mask, c.ext_mask), 1);
    EXPECT_EQ(walk_state.abort_state, 0);
    EXPECT_EQ(last_delete.deleted, c.deleted.size());
    EXPECT_EQ(read_host(host), make_archive(without(sample_entries(), c.deleted)));
    EXPECT_FALSE(host_exists(temporary()));
    EXPECT_GE(archive_state.file, 0) << "the new archive is open again";
    EXPECT_TRUE(centred(std::to_string(c.deleted.size()) + " files deleted"));
  }
}

TEST_F(DeleteTest, HeaderIsCopiedAsItStandsReservedByteIncluded) {
  header_spec h;
  h.enciphered = 1;
  h.commented = 1;
  std::vector<entry_spec> entries = named({"COMMENT", "X.TXT", "Y.TXT"});
  bytes image = make_archive(entries, h);
  image[11] = 0x5A;  // reserved: no check covers it, the copy must keep it anyway
  open(image);
  EXPECT_EQ(delete_by_masks("", "X", "TXT"), 1);
  // Built with the same header h, so the enciphered and commented settings must survive the
  // delete. The reserved byte has to be set again by hand, because h does not describe it.
  bytes expected = make_archive(without(entries, {"X.TXT"}), h);
  expected[11] = 0x5A;
  EXPECT_EQ(read_host(host), expected);
}

// The expected image uses a default header, so the flag must be cleared in the file along with the
// entry it refers to.
TEST_F(DeleteTest, DeletingTheCommentClearsTheCommentFlag) {
  header_spec h;
  h.commented = 1;
  const std::vector<entry_spec> entries = named({"COMMENT", "X.TXT"});
  open(make_archive(entries, h));
  EXPECT_EQ(delete_by_masks("", "COMMENT", ""), 1);
  // Else the next entry would be taken for the comment (and hidden from the list).
  EXPECT_EQ(read_host(host), make_archive(without(entries, {"COMMENT"})));
}

TEST_F(DeleteTest, DeletingTheOnlyEntryRemovesTheArchive) {
  open(make_archive(named({"ONLY.TXT"}), header_spec{0, 1, 0}));
  // The panel starts in the archive view so that the switch to file_view below can be seen: with
  // the archive gone, there is nothing left for that view to show.
  panel.view = archive_view;
  std::snprintf(panel.archive_path, sizeof panel.archive_path, "%s", "");
  // Deleting the last entry returns 0 with abort_state 3, unlike an ordinary delete, which returns
  // 1 with abort_state 0. The refusals also return 0, so last_delete.emptied tells the two apart.
  EXPECT_EQ(delete_by_masks("", "*", "*"), 0);
  EXPECT_EQ(walk_state.abort_state, 3);
  EXPECT_TRUE(last_delete.emptied);
  EXPECT_FALSE(host_exists(host));
  EXPECT_FALSE(host_exists(temporary()));
  EXPECT_TRUE(centred("Empty Archive"));
  EXPECT_EQ(panel.view, file_view);
  EXPECT_EQ(archive_state.commented, 0);
  EXPECT_LT(archive_state.file, 0);
}

TEST_F(DeleteTest, RefusalsLeaveTheArchiveAsItWas) {
  // box holds the title and the text of the expected error box, parted by a bar. A null box means
  // the case makes no statement about what is shown.
  struct refusal {
    const char* label;
    header_spec header;
    const char* box;
  };
  // Both 101 and 0 count as locked, so the lock test must not treat a zero byte as unlocked.
  const refusal cases[] = {
      {"locked with 101", {0, 0, 0, 101, false}, "Archive is Locked|Cannot Be MODIFIED"},
      {"locked with 0", {0, 0, 0, 0, false}, "Archive is Locked|Cannot Be MODIFIED"},
      {"a volume", {0, 0, 2, lock_byte_unlocked, false}, "Volume Information|Cannot Be MODIFIED"},
      {"a damaged header", {0, 0, 0, lock_byte_unlocked, true}, nullptr},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.label);
    catalogue_reset();
    screen_watch::start();
    const bytes image = make_archive(named({"A.TXT", "B.TXT"}), c.header);
    open(image);
    EXPECT_EQ(delete_by_masks("", "*", "*"), 0);
    EXPECT_TRUE(last_delete.refused);
    EXPECT_EQ(read_host(host), image);
    EXPECT_FALSE(host_exists(temporary()));
    if (c.box) {
      const std::string box = c.box;
      EXPECT_EQ(screen_watch::error_boxes(), 1);
      // For "Archive is Locked|Cannot Be MODIFIED" the bar is at index 17, so the title is the
      // first 17 characters and the text starts at 18.
      EXPECT_TRUE(screen_watch::error_box_shown(box.substr(0, box.find('|')), box.substr(box.find('|') + 1)));
    }
  }
}

// Finding no match is not a failure: the result is 1, the count 0 and failed stays false.
TEST_F(DeleteTest, NothingMatchingLeavesTheFileUntouched) {
  const bytes image = make_archive(sample_entries());
  open(image);
  EXPECT_EQ(delete_by_masks("", "NONE", "*"), 1);
  EXPECT_EQ(last_delete.deleted, 0u);
  EXPECT_FALSE(last_delete.failed);
  EXPECT_EQ(read_host(host), image);
  EXPECT_FALSE(host_exists(temporary()));
}

TEST_F(DeleteTest, DamagedArchivesAreNotRewritten) {
  struct damage {
    const char* label;
    std::vector<entry_spec> entries;
  };
  std::vector<entry_spec> bad_middle = named({"A.TXT", "B.TXT", "C.TXT"});
  bad_middle[1].break_check = true;  // hides C.TXT: a rewrite would drop it
  std::vector<entry_spec> past_end = named({"A.TXT", "B.TXT"});
  past_end[1].raw_length = true;
  past_end[1].entry_length = 20 + 5 + 4 + 1000;  // claims more than the file holds
  const damage cases[] = {{"bad entry in the middle", bad_middle}, {"last entry runs past the end", past_end}};
  for (const damage& c : cases) {
    SCOPED_TRACE(c.label);
    catalogue_reset();
    const bytes image = make_archive(c.entries);
    open(image);
    // A.TXT is intact and stands before the damage in both archives, so the walk has a valid match
    // before it meets the bad entry. The failure must still leave the old file whole, A.TXT
    // included.
    EXPECT_EQ(delete_by_masks("", "A", "TXT"), 1);
    EXPECT_TRUE(last_delete.failed);
    EXPECT_EQ(walk_state.abort_state, 1);
    EXPECT_EQ(read_host(host), image);
    EXPECT_FALSE(host_exists(temporary()));
  }
}

// *.TXT takes A.TXT and LONG.TXT, hence the count lower by 2. The kept entries have sizes 101 to
// 105, together 515, and packed lengths 8, 13, 18, 23 and 28, together 90. The test compares the
// totals with a second walk instead of fixed sums.
TEST_F(DeleteTest, WalkTotalsAfterwardsCountOnlyTheKeptEntries) {
  open(make_archive(sample_entries()));
  panel_entry item;
  ASSERT_EQ(first_view_item(item, ""), 0);  // a counting walk, as the shell's list makes
  while (next_view_item(item) == 0) {
  }
  const uint32_t files_before = walk_state.entry_counter;
  ASSERT_EQ(delete_by_masks("", "*", "TXT"), 1);
  // Saved before begin_walk, because the walk over the new archive works on the same totals in
  // walk_state.
  const uint32_t unpacked = walk_state.total_unpacked, packed = walk_state.total_packed;
  EXPECT_EQ(walk_state.entry_counter, files_before - 2);
  ASSERT_EQ(begin_walk(false), 0);
  char name[catalogue_name_size] = {};
  while (enlist_entry(item, name, true) == 0) {
  }
  EXPECT_EQ(unpacked, walk_state.total_unpacked);
  EXPECT_EQ(packed, walk_state.total_packed);
}

TEST_F(DeleteTest, UserStopDuringTheWalkLeavesTheArchive) {
  const bytes image = make_archive(sample_entries());
  open(image);
  screen_watch::watch.stop_at_look = 3;  // the user asks to stop and confirms it
  // A stopped walk returns 1 just as a finished one does; abort_state 1 is what marks it as broken
  // off.
  EXPECT_EQ(delete_by_masks("", "*", "TXT"), 1);
  EXPECT_EQ(walk_state.abort_state, 1);
  EXPECT_EQ(read_host(host), image);
  EXPECT_FALSE(host_exists(temporary()));
}

TEST_F(DeleteTest, TargetArchiveReceivesTheArchivePathInCapitals) {
  open(make_archive(named({"A.TXT", "B.TXT"})));
  // Zero-filled, so the comparison below reads an empty string if nothing is written. The choice
  // is filled in by hand here because delete_by_masks takes no target buffer.
  char target[80] = {};
  delete_choice choice;
  choice.command_line = true;
  choice.name_mask = "A";
  choice.ext_mask = "TXT";
  choice.target_archive = target;
  delete_entries(choice);
  EXPECT_EQ(std::string(target), dos);
}

// ---- The shell's choice: panel items of the archive view.

panel_entry item_of(const char* name, bool directory, bool selected) {
  panel_entry e;
  set_entry_name(e, name);
  set_entry_kind(e, directory ? kind_directory : kind_file);
  set_entry_selected(e, selected);
  return e;
}

TEST_F(DeleteTest, ShellChoiceDeletesWhatTheChosenItemsStandFor) {
  // The names are near misses of each other: DATAX beside DATA, and REPORT, REPORT.TXT and
  // REPORTS.DOC. Matching a chosen item by prefix would delete too much.
  const std::vector<entry_spec> entries =
      named({"DATA\\A.TXT", "DATA\\B.TXT", "DATA\\SUB\\C.TXT", "REPORT", "REPORT.TXT", "REPORTS.DOC", "README",
             "DATAX\\F.TXT"});
  struct shell_case {
    const char* label;
    const char* archive_path;
    std::vector<panel_entry> items;
    int32_t cursor;
    std::vector<std::string> deleted;
  };
  // In the first case the cursor is on README but DATA is selected, so a selection outranks the
  // cursor. The cursor's item counts when nothing is selected, as with SUB. The parent entry is
  // both selected and under the cursor and still deletes nothing.
  const shell_case cases[] = {
      {"selected directory DATA", "", {item_of("DATA", true, true), item_of("README", false, false)}, 1,
       {"DATA\\A.TXT", "DATA\\B.TXT", "DATA\\SUB\\C.TXT"}},
      {"cursor on REPORT, nothing selected: REPORT alone", "", {item_of("REPORT", false, false)}, 0, {"REPORT"}},
      {"cursor on REPORT.TXT", "", {item_of("REPORT", false, false), item_of("REPORT.TXT", false, false)}, 1,
       {"REPORT.TXT"}},
      {"two selected files", "", {item_of("README", false, true), item_of("REPORTS.DOC", false, true)}, 0,
       {"README", "REPORTS.DOC"}},
      {"inside DATA\\: A.TXT", "DATA\\", {item_of("A.TXT", false, true)}, 0, {"DATA\\A.TXT"}},
      {"inside DATA\\: SUB", "DATA\\", {item_of("SUB", true, false)}, 0, {"DATA\\SUB\\C.TXT"}},
      {"the parent entry never deletes", "DATA\\", {item_of("..", true, true)}, 0, {}},
  };
  for (const shell_case& c : cases) {
    SCOPED_TRACE(c.label);
    catalogue_reset();
    panel_reset();
    open(make_archive(entries));
    panel.view = archive_view;
    std::snprintf(panel.archive_path, sizeof panel.archive_path, "%s", c.archive_path);
    for (const panel_entry& e : c.items) {
      panel_append(e);
      // item_of marks just the entry, so the panel's count of selected items is kept in step here.
      if (entry_selected(e)) ++panel.selected_count;
    }
    panel.cursor_index = c.cursor;
    delete_choice choice;  // the shell's: no masks
    EXPECT_EQ(delete_entries(choice), 1);
    EXPECT_EQ(read_host(host), make_archive(without(entries, c.deleted)));
  }
}

TEST_F(DeleteTest, DeletedAndKeptEntriesAreShown) {
  // Each entry's lines are seen at the poll before the next entry; the last ones give
  // way to the count.
  open(make_archive(named({"A.TXT", "B.DOC", "C.TXT"})));
  // Deletes A.TXT and C.TXT and keeps B.DOC between them, so one run shows both kinds of message.
  delete_by_masks("", "*", "TXT");
  EXPECT_TRUE(centred("A.TXT"));
  EXPECT_TRUE(centred("Was succesfully deleted"));
  EXPECT_TRUE(centred("Skipping"));
  EXPECT_TRUE(centred("B.DOC"));
}

}  // namespace
