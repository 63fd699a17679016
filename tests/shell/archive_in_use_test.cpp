// Tests of the shell's changing keys on an archive another taq run holds: add, move,
// delete and lock each wait for the other run, then say in an error box that the archive
// is in use, change nothing, and the shell goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "shell_loop_fixture.h"
#include "support/held_lock.h"

namespace {

using namespace loop_test;

std::string whole_screen() {
  std::string all;
  for (int y = 0; y < 25; ++y) all += screen_text_row(y) + "\n";
  return all;
}

std::string host_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct in_use_case {
  const char* name;
  bool in_archive_view;  // the key is pressed inside ARC.TAQ, else on ARC.TXT beside it
  uint8_t scan;
  bool asks_first;  // a dialog or question before the lock is taken (Enter: the name, or Yes)
};

class ArchiveInUseTest : public ShellLoopTest, public ::testing::WithParamInterface<in_use_case> {};

TEST_P(ArchiveInUseTest, TheKeyWaitsThenSaysSoAndChangesNothing) {
  const in_use_case& c = GetParam();
  // The add dialog proposes the cursor file's name with ".taq": ARC.TXT gives ARC.TAQ.
  dir.write("ARC.TXT", std::vector<uint8_t>(300, 'a'));
  dir.write("ARC.TAQ", test_archive::make_archive(test_archive::named({"ONE.TXT", "TWO.TXT"})));
  const std::string archive = dir.host() + "/ARC.TAQ";
  const std::string before = host_bytes(archive);
  start_shell();
  ASSERT_TRUE(jump_to_name(c.in_archive_view ? "ARC.TAQ" : "ARC.TXT", true));
  if (c.in_archive_view) {
    queue_key(key_enter);
    run_shell();
    ASSERT_EQ(panel.view, archive_view);
    ASSERT_TRUE(jump_to_name("ONE.TXT", true));
    shell_loop_reset();
  }
  test_support::held_lock held(archive);  // the other run
  ASSERT_GE(held.fd, 0);
  std::string box;
  bool went_on = false;
  std::vector<std::function<void()>> steps{[&] { queue_extended(c.scan); }};
  if (c.asks_first) steps.push_back([] { queue_key(key_enter); });
  steps.push_back([&] {
    box = whole_screen();
    queue_key(key_enter);  // the error box's Ok
  });
  steps.push_back([&] {
    went_on = whole_screen().find("In use by another taq run") == std::string::npos;
    queue_key(key_escape);
  });
  run_shell(steps);
  EXPECT_NE(box.find(" Error "), std::string::npos) << box;
  EXPECT_NE(box.find("In use by another taq run"), std::string::npos) << box;
  EXPECT_NE(box.find("ARC.TAQ"), std::string::npos) << box;
  EXPECT_TRUE(went_on);
  EXPECT_EQ(host_bytes(archive), before);
  EXPECT_EQ(host_bytes(dir.host() + "/ARC.TXT"), std::string(300, 'a'));
  EXPECT_EQ(test_archive::temporary_file_in(dir.host()), "");
}

INSTANTIATE_TEST_SUITE_P(ChangingKeys, ArchiveInUseTest,
                         ::testing::Values(in_use_case{"F2_add", false, scan_f2, true},
                                           in_use_case{"F6_move", false, scan_f6, true},
                                           in_use_case{"F8_delete", true, scan_f8, true},
                                           in_use_case{"Delete_delete", true, scan_delete, true},
                                           in_use_case{"F5_lock", true, scan_f5, false}),
                         [](const ::testing::TestParamInfo<in_use_case>& row) { return std::string(row.param.name); });

}  // namespace
