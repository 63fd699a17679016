// End-to-end test of the listing in a real terminal (tmux, 80 x 25): it prints inline,
// like any listing command, and never takes the full screen.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_taq.h"
#include "terminal/tmux_session.h"

namespace {

TEST(ListInTerminal, ListingPrintsInlineWithoutTakingTheScreen) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  e2e::temp_dir dir;
  dir.write("a.txt", "first file\n");
  dir.write("b.txt", std::string(5000, 'b'));
  ASSERT_EQ(e2e::run_taq_in(dir, {"a", "arc", "*.txt"}).status, 0);
  tmux_test::session t("list", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  // A marker line before and after shows that the listing sits between them, inline.
  // Neither marker is in the typed line, so only the output can match them.
  t.run("cd " + tmux_test::quote(dir.path()) + " && echo BEF''ORE && " + TAQ_BINARY +
        " l arc; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for_text("EXIT=0", 30)) << t.text();
  const std::string screen = t.text();
  const size_t before = screen.find("BEFORE");
  const size_t heading = screen.find(" Name                Size      Packed     Ratio");
  const size_t entry = screen.find(" B.TXT               5000");
  const size_t totals = screen.find(", 2 files");
  const size_t after = screen.find("EXIT=0");
  ASSERT_NE(before, std::string::npos) << screen;
  ASSERT_NE(heading, std::string::npos) << screen;
  ASSERT_NE(entry, std::string::npos) << screen;
  ASSERT_NE(totals, std::string::npos) << screen;
  EXPECT_LT(before, heading);
  EXPECT_LT(heading, entry);
  EXPECT_LT(entry, totals);
  EXPECT_LT(totals, after);
  // The separator lines come out as box-drawing characters, not code page bytes.
  EXPECT_NE(screen.find("──────────"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("TAQ - Thrifty Quire Packer"), std::string::npos);  // no shell frame
  EXPECT_EQ(t.flag("alternate_on"), "0");
}

}  // namespace
