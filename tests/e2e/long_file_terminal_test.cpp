// End-to-end tests of a long file in a real terminal (tmux, 80 x 25): the " Active " bar
// moves while the file is packed, and Ctrl+C brings up the abort question in the middle
// of it; "Cancel" ends the add and leaves no archive. SIGTERM and SIGHUP in the middle
// of it end the add the same way, with the terminal given back and status 128 + signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <cstdlib>
#include <string>

#include "e2e/run_taq.h"
#include "terminal/tmux_session.h"

namespace {

// The Active bar's label line part way: " ZERO.BIN ... nn%" with nn between 1 and 99.
bool bar_part_way(const std::string& screen) {
  static const std::regex part_way("ZERO\\.BIN +[1-9][0-9]?%");
  return std::regex_search(screen, part_way);
}

TEST(LongFileInTerminal, TheBarMovesAndCtrlCStopsInTheMiddleOfTheFile) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  e2e::temp_dir dir;
  std::ofstream(dir.file("zero.bin")).close();
  std::filesystem::resize_file(dir.file("zero.bin"), 1ull << 30);  // a sparse gigabyte
  tmux_test::session t("longfile", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run("cd " + tmux_test::quote(dir.path()) + " && " + TAQ_BINARY + " a -m0 arc zero.bin; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for([&] { return bar_part_way(t.text()); }, 30)) << t.text();
  t.key("C-c");
  ASSERT_TRUE(t.wait_for_text("Abort Compression", 30)) << t.text();
  EXPECT_NE(t.text().find(" Please Confirm "), std::string::npos) << t.text();
  t.key("Tab");  // from "Ok" to "Cancel"
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text("EXIT=1", 30)) << t.text();
  // The file stopped part way was not processed (the summary may wrap after "Done,").
  EXPECT_NE(t.text().find("0 file(s) processed"), std::string::npos) << t.text();
  EXPECT_EQ(t.text().find("1 file(s) processed"), std::string::npos) << t.text();
  EXPECT_FALSE(dir.exists("ARC.TAQ"));
  EXPECT_TRUE(dir.exists("zero.bin"));
}

TEST(LongFileInTerminal, SigtermAndSighupStopTheAddAndRemoveItsTemporaryFile) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    e2e::temp_dir dir, aside;
    std::ofstream(dir.file("zero.bin")).close();
    std::filesystem::resize_file(dir.file("zero.bin"), 1ull << 30);  // a sparse gigabyte
    tmux_test::session t("longstop", 80, 25);
    ASSERT_TRUE(t.wait_for_text("$"));
    const std::string pid_file = aside.file("pid");
    t.run("cd " + tmux_test::quote(dir.path()) + " && sh -c 'echo $$ > " + pid_file + "; exec " + TAQ_BINARY +
          " a -m0 arc zero.bin'; echo STATUS=$?");
    // The new archive is being written under its temporary name.
    ASSERT_TRUE(t.wait_for([&] { return bar_part_way(t.text()) && !e2e::temporary_files(dir).empty(); }, 30))
        << t.text();
    const int pid = std::atoi(aside.read("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(t.wait_for_text("STATUS=" + std::to_string(128 + sig), 30)) << t.text();
    EXPECT_TRUE(e2e::temporary_files(dir).empty());
    EXPECT_FALSE(dir.exists("ARC.TAQ"));
    EXPECT_TRUE(dir.exists("zero.bin"));
    EXPECT_EQ(t.flag("alternate_on"), "0");
    t.run("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | sort | tr '\\n' ,; echo");
    ASSERT_TRUE(t.wait_for_text("echo,icanon,")) << t.text();
  }
}

}  // namespace
