// The whole update as run_add drives it, in process: replaced entries are not packed a
// second time, and a write fault that ends the program leaves the old archive intact.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_paths.h"
#include "update_test_support.h"

namespace {

using update_test::bytes;
using update_test::crc_of;
using update_test::entries_of;
using update_test::host_exists;
using update_test::read_host;
using update_test::stored_entry;

class UpdateFlowTest : public update_test::UpdateTest {
 protected:
  std::string old_cwd;

  void SetUp() override {
    UpdateTest::SetUp();
    input_set_source(nullptr);  // the queue alone: every box is answered at once
    old_cwd = dos_current_dir_slash();
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
    dos = dir.dos() + "\\ARC.TAQ";
    host = dir.host() + "/ARC.TAQ";
  }
  void TearDown() override {
    dos_chdir(old_cwd.c_str());
    UpdateTest::TearDown();
  }

  // run_add in the shell's way (command_line_mode off) over the panel as it stands.
  int add() {
    settings.command_line_mode = 0;
    return run_add(dos.c_str(), panel.last_index);
  }
  std::vector<stored_entry> archived() const { return entries_of(read_host(host)); }
  static int count(const std::vector<stored_entry>& entries, const std::string& name) {
    int n = 0;
    for (const stored_entry& e : entries) n += e.name == name;
    return n;
  }
  static const stored_entry* find(const std::vector<stored_entry>& entries, const std::string& name) {
    for (const stored_entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

TEST_F(UpdateFlowTest, CursorOnAnArchivedFileReplacesItWithoutAddingItTwice) {
  write_file("A.TXT", "first A\n");
  write_file("B.TXT", "first B\n");
  fill_panel({"A.TXT", "B.TXT"}, {true, true});
  ASSERT_EQ(add(), 1);
  const std::vector<stored_entry> before = archived();
  ASSERT_EQ(before.size(), 2u);

  write_file("A.TXT", "second A\n");
  fill_panel({"A.TXT", "B.TXT"}, {false, false});
  panel.cursor_index = 1;
  ASSERT_EQ(add(), 1);
  const std::vector<stored_entry> after = archived();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(count(after, "A.TXT"), 1);
  EXPECT_EQ(find(after, "A.TXT")->header.crc, crc_of("second A\n"));
  EXPECT_EQ(find(after, "B.TXT")->image, find(before, "B.TXT")->image);
  EXPECT_FALSE(host_exists(temporary()));
}

TEST_F(UpdateFlowTest, ShortPanelNameReplacesTheLongerEntryAndIsStillAdded) {
  write_file("A.TXT", "first A\n");
  fill_panel({"A.TXT"}, {true});
  ASSERT_EQ(add(), 1);

  write_file("A.TXT", "second A\n");
  write_file("A.TX", "the file chosen\n");
  fill_panel({"A.TX", "A.TXT"}, {true, false});
  ASSERT_EQ(add(), 1);
  const std::vector<stored_entry> after = archived();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(find(after, "A.TXT")->header.crc, crc_of("second A\n"));  // replaced through A.TX
  ASSERT_TRUE(find(after, "A.TX"));
  EXPECT_EQ(find(after, "A.TX")->header.crc, crc_of("the file chosen\n"));
}

TEST_F(UpdateFlowTest, ChosenDirectoryIsWalkedWithoutRepeatingReplacedEntries) {
  write_file("SUB/X.TXT", "first X\n");
  write_file("SUB/GONE.TXT", "to be deleted\n");
  fill_panel({"SUB\\"}, {true});
  ASSERT_EQ(add(), 1);
  const std::vector<stored_entry> before = archived();

  write_file("SUB/X.TXT", "second X\n");
  write_file("SUB/NEW.TXT", "new\n");
  std::filesystem::remove(dir.host() + "/SUB/GONE.TXT");
  fill_panel({"SUB\\"}, {true});
  ASSERT_EQ(add(), 1);
  const std::vector<stored_entry> after = archived();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(count(after, "SUB\\X.TXT"), 1);
  EXPECT_EQ(find(after, "SUB\\X.TXT")->header.crc, crc_of("second X\n"));
  EXPECT_EQ(find(after, "SUB\\GONE.TXT")->image, find(before, "SUB\\GONE.TXT")->image);
  EXPECT_EQ(after[2].name, "SUB\\NEW.TXT");
}

// A write that fails while replacing or appending ends the program ("Write fault."):
// the temporary file goes and the old archive stays, byte for byte.
TEST_F(UpdateFlowTest, FatalWriteFaultLeavesTheOldArchive) {
  // The dying child is a fork of this process: it works in this test's directory, and
  // the checks below see what it left there.
  GTEST_FLAG_SET(death_test_style, "fast");
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "row " + std::to_string(i * 40503 % 65521) + "\n";
  struct row {
    const char* what;
    int64_t past_header;  // bytes that may still be written once the header is copied (-1: past the old size)
  };
  const row rows[] = {{"while replacing", 100}, {"while appending", -1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("A.TXT", big);
    fill_panel({"A.TXT"}, {true});
    update_begin();
    ASSERT_EQ(add(), 1);
    const bytes before = read_host(host);

    write_file("A.TXT", big + "changed\n");
    write_file("NEW.TXT", big + "new\n");
    fill_panel({"A.TXT", "NEW.TXT"}, {true, true});
    const uint64_t budget =
        r.past_header >= 0 ? 12 + static_cast<uint64_t>(r.past_header) : before.size() + 2000;
    EXPECT_EXIT(
        {
          settings.move_files = 1;  // moved files must survive the failed update too
          fault_limit_writes(budget, false, ENOSPC);
          add();
          std::exit(0);  // not reached when the fault ends the program
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_host(host), before);
    EXPECT_FALSE(host_exists(temporary()));
    EXPECT_TRUE(host_exists(dir.host() + "/A.TXT"));
    EXPECT_TRUE(host_exists(dir.host() + "/NEW.TXT"));
    std::filesystem::remove(host);
  }
}

}  // namespace
