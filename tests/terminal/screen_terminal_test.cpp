// Runs the screen kit in a real terminal under tmux: boxes drawn with the right glyphs and
// colours, keys reaching the buttons, and the terminal back in its normal mode afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tmux_session.h"

namespace {

using tmux_test::columns;
using tmux_test::session;

const std::string demo = std::string(TAQ_TEST_BIN_DIR) + "/screen_demo";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir_.path().empty());
    report_ = dir_.file("report.txt");
  }
  std::string report() const {
    std::ifstream in(report_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool report_has(const session& t, const std::string& line) const {
    return t.wait_for([&] { return report().find(line + "\n") != std::string::npos; });
  }
  // The shell prompt is back and the terminal is in its normal mode again.
  void expect_normal_terminal(const session& t) const {
    EXPECT_EQ(t.flag("alternate_on"), "0");
    EXPECT_EQ(t.flag("mouse_any_flag"), "0");
    EXPECT_EQ(t.flag("mouse_sgr_flag"), "0");
    EXPECT_EQ(t.flag("cursor_flag"), "1");
    t.run("stty -a | tr ' ' '\\n' | grep -x -e -icanon -e icanon -e -echo -e echo | tr '\\n' ,;"
          " echo; echo STTY_''DONE");
    EXPECT_TRUE(t.wait_for_text("STTY_DONE"));
    EXPECT_NE(t.text().find("icanon,echo,"), std::string::npos) << t.text();
  }
  test_support::temp_dir dir_{"taq_terminal_"};
  std::string report_;
};

TEST_F(TerminalTest, BoxesInTheTerminal) {
  session t("boxes", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(demo + " " + report_ + " boxes; echo EXIT=$?");

  // The error box: columns 33..47, rows 9..14, "Ok" on row 12 of a seven-row box.
  ASSERT_TRUE(t.wait_for_text("Not Enough")) << t.text();
  ASSERT_TRUE(t.wait_for([&] { return t.flag("alternate_on") == "1"; }));
  EXPECT_EQ(t.flag("mouse_any_flag"), "1");
  EXPECT_EQ(t.flag("mouse_sgr_flag"), "1");
  std::vector<std::string> rows = t.lines();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(columns(rows[0], 0, 16), "Console line one");
  EXPECT_EQ(columns(rows[9], 33, 15), "╔─── Error ───╗");
  EXPECT_EQ(columns(rows[10], 33, 15), "║ Not Enough  ║");
  EXPECT_EQ(columns(rows[11], 33, 15), "║   MEMORY    ║");
  EXPECT_EQ(columns(rows[13], 33, 15), "║     Ok     ▄║");
  EXPECT_EQ(columns(rows[14], 33, 15), "║ ▀▀▀▀▀▀▀▀▀▀▀▀║");
  EXPECT_EQ(columns(rows[15], 33, 15), "╚═════════════╝");
  auto cells = t.cells();
  ASSERT_GE(cells.size(), 16u);
  ASSERT_GE(cells[13].size(), 48u);
  EXPECT_EQ(cells[10][40].attr(), 0x4F);   // bright white on red
  EXPECT_EQ(cells[9][38].attr(), 0x4E);    // the title, yellow on red
  // A lone button takes its focus from the pointer, which is elsewhere: a black face
  // with a yellow label.
  EXPECT_EQ(cells[13][34].attr(), 0x00);
  EXPECT_EQ(cells[13][39].attr(), 0x0E);
  EXPECT_EQ(cells[13][46].attr(), 0x47);   // shadow end, light grey on red
  EXPECT_EQ(cells[14][35].attr(), 0x47);   // the button's shadow row

  // Enter dismisses it; the question box follows with "Ok" focused.
  t.key("Enter");
  ASSERT_TRUE(report_has(t, "error box closed"));
  ASSERT_TRUE(t.wait_for_text("Abort Compression"));
  rows = t.lines();
  EXPECT_EQ(columns(rows[7], 23, 37), "╔───────── Please Confirm ──────────╗");
  EXPECT_EQ(columns(rows[11], 26, 24), "    Ok    ▄          Can");
  EXPECT_EQ(t.text().find("Not Enough"), std::string::npos);  // the error box is gone
  cells = t.cells();
  EXPECT_EQ(cells[8][30].attr(), 0x7F);
  EXPECT_EQ(cells[9][33].attr(), 0x70);   // message, black on light grey
  EXPECT_EQ(cells[11][26].bg, 15);        // "Ok" focused
  EXPECT_EQ(cells[11][45].bg, 0);         // "Cancel" not
  EXPECT_EQ(cells[11][47].attr(), 0x0E);  // its label, yellow on black

  // Right moves the focus to "Cancel"; Enter chooses it.
  t.key("Right");
  ASSERT_TRUE(t.wait_for([&] { return t.cells()[11][45].bg == 15; }));
  t.key("Enter");
  ASSERT_TRUE(report_has(t, "answer 1"));
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
  // Command-line mode keeps the last picture on the normal screen.
  EXPECT_NE(t.text().find("   Final picture"), std::string::npos) << t.text();
  expect_normal_terminal(t);
}

TEST_F(TerminalTest, InlineConsoleTextStaysInLineMode) {
  session t("inline", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(demo + " " + report_ + " inline; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
  std::vector<std::string> rows = t.lines();
  std::string all = t.text();
  size_t one = all.find("Console line one\nConsole line two\nEXIT=0");
  EXPECT_NE(one, std::string::npos) << all;
  EXPECT_TRUE(report_has(t, "tty 1"));
  expect_normal_terminal(t);
}

TEST_F(TerminalTest, SmallTerminalGetsAMessageUntilEnlarged) {
  session t("small", 60, 20);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(demo + " " + report_ + " boxes; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for_text("TAQ needs at least 80 x 25; this terminal is 60 x 20.")) << t.text();
  EXPECT_EQ(t.text().find("Not Enough"), std::string::npos);
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("Not Enough")) << t.text();
  EXPECT_EQ(columns(t.lines()[9], 33, 15), "╔─── Error ───╗");
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text("Abort Compression"));
  t.key("Escape");
  ASSERT_TRUE(report_has(t, "answer 7"));
  ASSERT_TRUE(t.wait_for_text("EXIT=0"));
  expect_normal_terminal(t);
}

TEST_F(TerminalTest, SignalRestoresTheTerminal) {
  struct row {
    const char* name;
    int sig;
  };
  const row rows[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove(report_.c_str());
    session t(std::string("signal") + std::to_string(r.sig), 80, 25);
    ASSERT_TRUE(t.wait_for_text("$"));
    t.run(demo + " " + report_ + " wait; echo EXIT=$?");
    ASSERT_TRUE(report_has(t, "waiting"));
    ASSERT_TRUE(t.wait_for_text("Waiting for a signal"));
    ASSERT_TRUE(t.wait_for([&] { return t.flag("alternate_on") == "1"; }));
    std::string rep = report();
    size_t at = rep.find("pid ");
    ASSERT_NE(at, std::string::npos);
    pid_t pid = pid_t(std::atoi(rep.c_str() + at + 4));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, r.sig), 0);
    // The shell may or may not go on with the rest of the line after a signal: wait for
    // the normal screen and a fresh prompt instead.
    ASSERT_TRUE(t.wait_for([&] { return t.flag("alternate_on") == "0"; })) << t.text();
    EXPECT_TRUE(t.wait_for([&] { return kill(pid, 0) != 0; }));
    expect_normal_terminal(t);
  }
}

TEST_F(TerminalTest, CtrlCIsAKeyInFullScreen) {
  session t("ctrlc", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(demo + " " + report_ + " boxes; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for_text("Not Enough"));
  t.key("C-c");  // raw mode: a key like any other, not an interrupt
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text("Abort Compression"));
  t.key("Enter");
  ASSERT_TRUE(report_has(t, "answer 0"));
  ASSERT_TRUE(t.wait_for_text("EXIT=0"));
}

}  // namespace
