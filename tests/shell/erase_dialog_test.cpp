// Tests of the erase key's front end in the shell: the confirmation, entries out of the
// archive view with the list shown again, an emptied archive back to the file view, and
// files deleted from the disk in the file view.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "archive/delete_entries.h"
#include "archive/test_archive_writer.h"
#include "platform/dos_files.h"
#include "shell/erase_dialog.h"
#include "shell_fixture.h"

namespace {

using namespace shell_test;

// last_index is the index of the last row, not a count, hence the <=; with -1 the list would come
// out empty. Names are returned in panel order, so tests can compare the whole list.
std::vector<std::string> names() {
  std::vector<std::string> out;
  char name[entry_file_name_size];
  for (int32_t i = 0; i <= panel.last_index; ++i) out.push_back(entry_file_name(name, i, false));
  return out;
}

using test_archive::read_host;

class EraseDialogTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;

  void SetUp() override {
    // The static flag makes platform_init run once per process, while reset_everything runs before
    // each test.
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    reset_everything();
    // DOS keeps a current directory for each drive, so the drive is chosen first; the letter
    // becomes a number counted from A as 0, so C gives 2.
    ASSERT_EQ(dos_set_drive(dir.dos()[0] - 'A'), 0);
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
  }
  void TearDown() override {
    catalogue_reset();
  }
  void show_archive(const std::vector<std::string>& stored) {
    // The archive is written anew at each call, which the table test needs because its first row
    // deletes an entry.
    dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named(stored)));
    ASSERT_EQ(open_archive("ARC.TAQ"), 1);
    panel.archive_path[0] = '\0';
    show_panel(1, true);
  }
  std::string archive_host() const { return dir.host() + "/ARC.TAQ"; }
  void cursor_on(const std::string& name) { ASSERT_TRUE(jump_to_name(name.c_str(), true)); }
};

TEST_F(EraseDialogTest, ArchiveViewAnswers) {
  struct row {
    const char* label;
    void (*keys)();
    bool deletes;
  };
  const row rows[] = {
      {"Yes deletes the cursor entry", [] { queue_key(key_enter); }, true},
      {"No keeps it", [] { queue_extended(scan_right); queue_key(key_enter); }, false},
      {"Esc keeps it", [] { queue_key(key_escape); }, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    show_archive({"A.TXT", "README", "DOCS\\B.TXT"});
    const std::vector<uint8_t> before = read_host(archive_host());
    cursor_on("README");
    // The keys go into the queue before erase_dialog is called, since the dialog reads its answer
    // from there.
    r.keys();
    erase_dialog();
    EXPECT_FALSE(box_slot_used(11));
    if (r.deletes) {
      // Deleting must leave the same bytes as packing the remaining names from scratch, so no
      // trace of README stays in the archive.
      EXPECT_EQ(read_host(archive_host()),
                test_archive::make_archive(test_archive::named({"A.TXT", "DOCS\\B.TXT"})));
      EXPECT_EQ(names(), (std::vector<std::string>{"<RETURN>", "DOCS", "A.TXT"}));
    } else {
      EXPECT_EQ(read_host(archive_host()), before);
    }
  }
}

TEST_F(EraseDialogTest, EmptiedArchiveGoesBackToTheFileView) {
  show_archive({"ONLY.TXT"});
  cursor_on("ONLY.TXT");
  queue_key(key_enter);
  erase_dialog();
  EXPECT_EQ(panel.view, file_view);
  EXPECT_EQ(panel.archive_path[0], '\0');
  // With its last entry gone the archive file itself is removed, so the panel has nothing to stay
  // inside.
  EXPECT_FALSE(dos_exists("ARC.TAQ"));
  for (const std::string& n : names()) EXPECT_NE(n, "ARC.TAQ");
}

TEST_F(EraseDialogTest, FileViewDeletesTheChosenFilesFromTheDisk) {
  temp_dir files;
  ASSERT_EQ(dos_chdir(files.dos().c_str()), 0);
  files.file("KEEP.TXT", 3);
  files.file("GO1.TXT", 3);
  files.file("GO2.TXT", 3);
  show_panel(0, true);
  for (const char* name : {"GO1.TXT", "GO2.TXT"}) {
    cursor_on(name);
    toggle_select(panel.cursor_index);
  }
  // A single Enter is queued for the two selected files; KEEP.TXT is left unselected to show that
  // the selection decides.
  queue_key(key_enter);
  erase_dialog();
  EXPECT_FALSE(dos_exists("GO1.TXT"));
  EXPECT_FALSE(dos_exists("GO2.TXT"));
  EXPECT_TRUE(dos_exists("KEEP.TXT"));
  const std::vector<std::string> listed = names();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "GO1.TXT"), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "KEEP.TXT"), 1);
}

TEST_F(EraseDialogTest, ResultLines) {
  video_reset();
  deleted_ok("  README.TXT  ");
  EXPECT_EQ(cells(22, 57, 11).find("Was succesfully deleted") != std::string::npos, true);
  EXPECT_NE(cells(22, 57, 10).find("README.TXT"), std::string::npos);
  // Both messages use row 11, and the second is shorter, so it has to blank out what the first
  // left behind.
  cannot_delete("  SUB  ");  // no key queued: the wait ends at once
  EXPECT_NE(cells(22, 57, 11).find("Cannot be DELETED"), std::string::npos);
  EXPECT_EQ(cells(22, 57, 11).find("Was"), std::string::npos) << "the longer line is gone";
  EXPECT_EQ(video_get(39, 11).attr, 0x74);
}

}  // namespace
