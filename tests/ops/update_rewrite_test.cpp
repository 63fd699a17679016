// The copy-and-replace pass and the final rename: what is replaced, what is copied byte
// for byte, the refusals, and the faults that must leave the old archive as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "update_test_support.h"

namespace {

using test_archive::entry_spec;
using test_archive::header_spec;
using update_test::bytes;
using update_test::crc_of;
using update_test::entries_of;
using update_test::host_exists;
using update_test::read_host;
using update_test::stored_entry;
using update_test::UpdateTest;

// 50,000 bytes that compress into several output chunks' worth of writes.
std::string big_text() {
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + " of A\n";
  return text.substr(0, 50000);
}

class RewriteTest : public UpdateTest {
 protected:
  bytes old_image;

  void SetUp() override {
    UpdateTest::SetUp();
    linked_stream().hooks = engine_hooks{};  // a failed write is seen, not fatal, here
  }

  // COMMENT, A.TXT, SUB\X.TXT, SUB\GONE.TXT, B.TXT in a commented archive.
  void open_standard() {
    header_spec h;
    h.commented = 1;
    std::vector<entry_spec> entries =
        test_archive::named({"COMMENT", "A.TXT", "SUB\\X.TXT", "SUB\\GONE.TXT", "B.TXT"});
    for (size_t i = 0; i < entries.size(); ++i) entries[i].packed = static_cast<uint32_t>(10 + i * 3);
    old_image = test_archive::make_archive(entries, h);
    open(old_image);
  }
  void disk_files() {
    write_file("A.TXT", "new contents of A\n");
    write_file("B.TXT", "new contents of B\n");
    write_file("SUB/X.TXT", "new contents of X\n");
    write_file("SUB/NEW.TXT", "a file the archive lacks\n");
  }
  std::vector<stored_entry> old_entries() const { return entries_of(old_image); }
  std::vector<stored_entry> new_entries() const { return entries_of(read_host(host)); }

  // The update as the add operation runs it, without the packing pass.
  int update_all() {
    const int rewritten = rewrite();
    const int finished = finish_update();
    return rewritten != 0 ? rewritten : finished;
  }
  void expect_unchanged() {
    EXPECT_EQ(read_host(host), old_image);
    EXPECT_FALSE(host_exists(temporary()));
  }
};

// Compares the new archive's entries with the old ones: names in order; each entry
// either the old bytes exactly or a fresh copy of `contents`.
void expect_entries(const std::vector<stored_entry>& now, const std::vector<stored_entry>& before,
                    const std::vector<std::pair<std::string, std::string>>& replaced) {
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(now[i].name, before[i].name);
    const std::string* fresh = nullptr;
    for (const auto& [name, text] : replaced)
      if (name == before[i].name) fresh = &text;
    if (!fresh) {
      EXPECT_EQ(now[i].image, before[i].image);
      continue;
    }
    EXPECT_EQ(now[i].header.unpacked_size, fresh->size());
    EXPECT_EQ(now[i].header.crc, crc_of(*fresh));
    EXPECT_EQ(entry_continuation(now[i].header), continuation_whole);
  }
}

TEST_F(RewriteTest, CursorOnAnArchivedFileReplacesItInPlace) {
  open_standard();
  disk_files();
  fill_panel({"A.TXT", "B.TXT", "SUB\\"}, {false, false, false});
  panel.cursor_index = 1;  // A.TXT, nothing selected
  ASSERT_EQ(rewrite(), 0);
  EXPECT_EQ(update.phase, update_appending);
  EXPECT_TRUE(replaced_names_holds(replaced_names, "A.TXT"));  // the packing pass leaves it out
  EXPECT_FALSE(replaced_names_holds(replaced_names, "B.TXT"));
  EXPECT_EQ(read_host(host), old_image);  // nothing touches the archive before the rename
  ASSERT_EQ(finish_update(), 0);
  EXPECT_EQ(update.phase, update_finished);
  EXPECT_FALSE(host_exists(temporary()));
  expect_entries(new_entries(), old_entries(), {{"A.TXT", "new contents of A\n"}});

  const bytes now = read_host(host);
  EXPECT_EQ(bytes(now.begin(), now.begin() + 12), bytes(old_image.begin(), old_image.begin() + 12));
  const std::string out = console_text();
  EXPECT_NE(out.find("UpDating TAQ Archive " + dos), std::string::npos) << out;
  EXPECT_NE(out.find(" Skipping  COMMENT"), std::string::npos) << out;
  EXPECT_NE(out.find(" Skipping  B.TXT"), std::string::npos) << out;
  EXPECT_EQ(out.find(" Skipping  A.TXT"), std::string::npos) << out;
}

TEST_F(RewriteTest, ChosenDirectoryReplacesWhatStillExistsBelowIt) {
  open_standard();
  disk_files();
  fill_panel({"A.TXT", "B.TXT", "SUB\\"}, {false, false, true});
  ASSERT_EQ(rewrite(), 0);
  EXPECT_TRUE(replaced_names_holds(replaced_names, "SUB\\X.TXT"));
  EXPECT_FALSE(replaced_names_holds(replaced_names, "SUB\\GONE.TXT"));  // no file: copied
  EXPECT_FALSE(replaced_names_holds(replaced_names, "SUB\\NEW.TXT"));   // left to the walk
  ASSERT_EQ(finish_update(), 0);
  expect_entries(new_entries(), old_entries(), {{"SUB\\X.TXT", "new contents of X\n"}});
}

TEST_F(RewriteTest, ShortPanelNameReplacesTheLongerArchivedName) {
  open_standard();
  disk_files();
  write_file("A.TX", "the file chosen on the panel\n");
  fill_panel({"A.TX", "A.TXT", "B.TXT"}, {true, false, false});
  ASSERT_EQ(rewrite(), 0);
  EXPECT_TRUE(entry_selected(panel.entries[1]));  // A.TX itself is still to be packed
  ASSERT_EQ(finish_update(), 0);
  expect_entries(new_entries(), old_entries(), {{"A.TXT", "new contents of A\n"}});
}

TEST_F(RewriteTest, ChosenEntriesWithoutAUsableFileAreCopiedUnchanged) {
  struct row {
    const char* what;
    const char* a_on_disk;  // nullptr: no file
  };
  const row rows[] = {{"file deleted from disk", nullptr}, {"file now empty", ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    update_begin();
    open_standard();
    if (r.a_on_disk) write_file("A.TXT", r.a_on_disk);
    fill_panel({"A.TXT"}, {true});
    ASSERT_EQ(update_all(), 0);
    expect_entries(new_entries(), old_entries(), {});
    std::filesystem::remove(dir.host() + "/A.TXT");
  }
}

TEST_F(RewriteTest, ProtectedArchivesAndPasswordsAreRefusedAfterTheFirstLine) {
  struct row {
    const char* what;
    uint8_t enciphered;
    uint8_t password_switch;
  };
  const row rows[] = {{"enciphered archive", 1, 0}, {"password switch on", 0, 1}, {"both", 1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    update_begin();
    update_test::screens_seen.clear();
    header_spec h;
    h.enciphered = r.enciphered;
    old_image = test_archive::make_archive(test_archive::named({"A.TXT"}), h);
    open(old_image);
    disk_files();
    settings.password_set = r.password_switch;
    fill_panel({"A.TXT"}, {true});
    EXPECT_EQ(rewrite(), 1);
    EXPECT_EQ(update.phase, update_failed);
    EXPECT_NE(console_text().find("UpDating TAQ Archive "), std::string::npos);
    EXPECT_TRUE(update_test::box_shown("Can not UPDATE PROTECTED archives"));
    EXPECT_TRUE(update_test::box_shown("or non protected with new password"));
    EXPECT_EQ(finish_update(), 0);  // nothing left to put in place
    expect_unchanged();
  }
}

TEST_F(RewriteTest, DamagedEntryRefusesRatherThanLosingTheRest) {
  std::vector<entry_spec> entries = test_archive::named({"A.TXT", "B.TXT", "C.TXT"});
  entries[1].break_check = true;
  old_image = test_archive::make_archive(entries);
  open(old_image);
  fill_panel({"A.TXT"}, {true});
  EXPECT_EQ(rewrite(), 1);
  EXPECT_TRUE(update_test::box_shown("Archive is Damaged"));
  expect_unchanged();
}

TEST_F(RewriteTest, FullNameListCopiesTheRestAndStopsNewFiles) {
  open_standard();
  disk_files();
  replaced_names.limit = 1;
  fill_panel({"A.TXT", "B.TXT", "SUB\\"}, {true, true, true});
  ASSERT_EQ(rewrite(), 0);
  EXPECT_FALSE(update.may_add);
  EXPECT_TRUE(update_test::box_shown(" Not Enough Memory To UpDate Archive "));
  EXPECT_TRUE(update_test::box_shown(" Skipping The Rest of Files "));
  ASSERT_EQ(finish_update(), 0);
  expect_entries(new_entries(), old_entries(), {{"A.TXT", "new contents of A\n"}});
}

TEST_F(RewriteTest, NewArchiveKeepsThePermissionBits) {
  open_standard();
  disk_files();
  ASSERT_EQ(chmod(host.c_str(), 0604), 0);
  fill_panel({"A.TXT"}, {true});
  ASSERT_EQ(update_all(), 0);
  struct stat st {};
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// Every fault, wherever it strikes, leaves the old archive byte for byte and no
// temporary file.
TEST_F(RewriteTest, FaultsLeaveTheOldArchiveAsItWas) {
  struct row {
    const char* what;
    void (*arm)(size_t copied_prefix);
  };
  const row rows[] = {
      {"the header write fails", [](size_t) { fault_fail_nth_write(1, ENOSPC); }},
      {"a copy write fails", [](size_t) { fault_fail_nth_write(2, EIO); }},
      {"the disk fills inside a copied entry", [](size_t) { fault_limit_writes(40, true, ENOSPC); }},
      {"a write fails inside the replacement",
       [](size_t prefix) { fault_limit_writes(prefix + 100, false, ENOSPC); }},
      {"a write falls short inside the replacement",
       [](size_t prefix) { fault_limit_writes(prefix + 100, true, ENOSPC); }},
      {"the replacement's record falls short",
       [](size_t prefix) { fault_limit_writes(prefix + 10, true, ENOSPC); }},
      {"the rename fails", [](size_t) { fault_fail_next_rename(EXDEV); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    update_begin();
    faults_reset();
    open_standard();
    disk_files();
    write_file("A.TXT", big_text());
    fill_panel({"A.TXT"}, {true});
    // Header and COMMENT come before the replaced A.TXT.
    r.arm(12 + old_entries()[0].image.size());
    EXPECT_EQ(update_all(), 1);
    faults_reset();
    EXPECT_EQ(update.phase, update_failed);
    expect_unchanged();
  }
}

TEST_F(RewriteTest, DamagedTemporaryFileNeverTakesTheName) {
  open_standard();
  disk_files();
  fill_panel({"A.TXT"}, {true});
  ASSERT_EQ(rewrite(), 0);
  update_output_failed();  // as the add operation reports a failed write while appending
  EXPECT_EQ(finish_update(), 1);
  expect_unchanged();
}

TEST_F(RewriteTest, AbandonedUpdateLeavesTheOldArchive) {
  open_standard();
  disk_files();
  fill_panel({"A.TXT"}, {true});
  ASSERT_EQ(rewrite(), 0);
  abandon_update();  // the write-failure handler's way out
  EXPECT_FALSE(update.updating);
  expect_unchanged();
}

}  // namespace
