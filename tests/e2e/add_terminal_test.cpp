// End-to-end test of adding in a real terminal (tmux, 80 x 25): the progress boxes stay
// over the file view after the program ends, with the summary in the work window.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_taq.h"
#include "terminal/tmux_session.h"

namespace {

TEST(AddInTerminal, ProgressBoxesStayOnTheScreenAfterExit) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  e2e::temp_dir dir;
  dir.write("docs/a.txt", std::string(150000, 'a'));
  dir.write("docs/b.txt", "second file\n");
  dir.write("docs/sub/c.txt", "third file\n");
  tmux_test::session t("add", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run("cd " + tmux_test::quote(dir.path()) + " && " + TAQ_BINARY + " a -r arc docs; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for_text("EXIT=0", 30)) << t.text();
  // The kept picture is 25 rows and the prompt lines after it push its top row into the
  // pane's history, so the history is read too.
  const std::string screen = t.tmux("capture-pane -p -S -50 -t t");
  EXPECT_NE(screen.find(" Compressing "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Active "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Total "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Done, 3 file(s) processed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DOCS\\SUB\\C.TXT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Files 3     from 3"), std::string::npos) << screen;
  EXPECT_EQ(t.flag("alternate_on"), "0");  // back on the normal screen, picture kept
}

}  // namespace
