// End-to-end tests of the full-screen shell: in a real terminal (tmux) driven by keys and
// SGR mouse reports, and without one driven by standard input.
//
// A whole session from the About box to packing, entering the archive, extracting and
// leaving; taq en and taq xn; the terminal's sizes, Ctrl+C, SIGTERM and SIGHUP; standard
// error held back while the screen is up; a click on a drive letter; and a password set
// in the shell meeting the command line's reversed one; keys scripted on standard input.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run_taq.h"
#include "terminal/tmux_session.h"

namespace {

using tmux_test::session;

// A directory PROJ of real files for the session: three text files of different kinds and
// thirty small ones, enough for a page down.
struct project {
  e2e::temp_dir dir;
  std::vector<std::string> names;
  project() {
    std::string big;
    for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + " of the first file\n";
    dir.write("proj/a.txt", big);
    dir.write("proj/b.txt", "second file\n");
    dir.write("proj/c.txt", std::string(3000, 'c'));
    for (int i = 0; i < 30; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.txt", i);
      dir.write(std::string("proj/") + name, "small file " + std::to_string(i) + "\n");
      names.push_back(name);
    }
    dir.make_dir("cfg");  // an empty setup directory of its own
  }
  // How e2e::run_taq runs taq in PROJ, with the same setup directory.
  e2e::taq_options in_proj() const {
    e2e::taq_options o;
    o.cwd = dir.file("proj");
    o.env = {{"XDG_CONFIG_HOME", dir.file("cfg")}};
    return o;
  }
  // The shell command that starts taq in PROJ, with its setup file kept inside the test.
  std::string start(const std::string& arguments = "", const std::string& environment = "") const {
    return "cd " + tmux_test::quote(dir.file("proj")) + " && " + environment + " XDG_CONFIG_HOME=" +
           tmux_test::quote(dir.file("cfg")) + " " + TAQ_BINARY + arguments + "; echo EXIT=$?";
  }
};

// Sends a left click (press and release) on 0-based cell (col, row) as xterm SGR reports.
void click(const session& t, int col, int row) {
  const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
  t.type("\x1b[<0;" + at + "M");
  t.type("\x1b[<0;" + at + "m");
}

std::string row_text(const session& t, int y) {
  std::vector<std::string> lines = t.lines();
  return y < int(lines.size()) ? lines[size_t(y)] : "";
}

// The text of list row y (columns 25..65) once its cells are the cursor's (bright blue).
bool cursor_on(const session& t, int y, const std::string& text) {
  auto rows = t.cells();
  if (y >= int(rows.size()) || rows[size_t(y)].size() < 40) return false;
  if (rows[size_t(y)][30].bg != 9) return false;
  return tmux_test::columns(row_text(t, y), 25, 41).find(text) != std::string::npos;
}

// A file row's name columns as the file view writes them: "%-8s  %-3s".
std::string file_row(const char* name, const char* ext) {
  char text[16];
  std::snprintf(text, sizeof text, "%-8s  %-3s", name, ext);
  return text;
}

bool screen_has(const session& t, const std::string& needle) {
  return t.text().find(needle) != std::string::npos;
}

bool about_box_up(const session& t) { return tmux_test::columns(row_text(t, 3), 37, 5) == "About"; }

// Starts the shell in PROJ, waits for the About box it opens with, and closes it.
::testing::AssertionResult start_shell(const session& t, const project& p) {
  if (!t.wait_for_text("$")) return ::testing::AssertionFailure() << "no prompt: " << t.text();
  t.run(p.start());
  if (!t.wait_for([&] { return about_box_up(t); }))
    return ::testing::AssertionFailure() << "no About box: " << t.text();
  t.key("Enter");
  if (!t.wait_for([&] { return cursor_on(t, 3, ".."); }))
    return ::testing::AssertionFailure() << "no list after About: " << t.text();
  return ::testing::AssertionSuccess();
}

TEST(ShellInTerminal, PackEnterExtractAndLeaveWithKeysAndMouse) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  session t("shell", 80, 25);
  // The About box over the shell at start; Enter closes it.
  ASSERT_TRUE(start_shell(t, p));
  EXPECT_EQ(t.flag("alternate_on"), "1");

  // Arrows and PgDn move the cursor: index 18 is F14.TXT, on the last list row.
  t.key("Down");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 4, file_row("a", "txt")); })) << t.text();
  t.key("PageDown");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 20, file_row("f14", "txt")); })) << t.text();
  t.key("Home");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, ".."); })) << t.text();

  // Space marks A.TXT; "+" selects F1?.TXT by pattern.
  t.key("Down");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 4, file_row("a", "txt")); }));
  t.key("Space");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 5, file_row("b", "txt")); })) << t.text();
  EXPECT_EQ(t.cells()[4][30].fg, 14);  // marked: yellow, off the cursor
  EXPECT_NE(t.cells()[4][30].bg, 9);
  t.type("+");
  ASSERT_TRUE(t.wait_for_text(" Select Items ")) << t.text();
  for (int i = 0; i < 3; ++i) t.key("BSpace");
  t.type("F1*.TXT");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text(" 11 item(s), total")) << t.text();

  // A click on C.TXT's row moves the cursor there.
  click(t, 30, 6);
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 6, file_row("c", "txt")); })) << t.text();

  // F2 proposes the directory's name; the archive is packed and the cursor lands on it.
  t.key("F2");
  ASSERT_TRUE(t.wait_for_text(" Add To Archive ")) << t.text();
  EXPECT_TRUE(screen_has(t, "PROJ.taq")) << t.text();
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text("Done, 11 file(s) processed", 30)) << t.text();
  t.key("Space");
  ASSERT_TRUE(t.wait_for([&] {
    for (int y = 3; y <= 20; ++y)
      if (cursor_on(t, y, file_row("proj", "taq"))) return true;
    return false;
  })) << t.text();

  // Enter opens it; "*" marks every entry; F4 extracts into OUT\.
  t.key("Enter");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, "<RETURN>"); })) << t.text();
  EXPECT_NE(row_text(t, 4).find("PROJ.TAQ"), std::string::npos) << t.text();
  t.type("*");
  ASSERT_TRUE(t.wait_for_text(" 11 item(s), total")) << t.text();
  p.dir.make_dir("proj/OUT");  // a new, empty directory to extract into
  t.key("F4");
  ASSERT_TRUE(t.wait_for_text(" Extract Files To ")) << t.text();
  t.type("OUT\\");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text("Done, 11 file(s) processed", 30)) << t.text();
  t.key("Space");
  ASSERT_TRUE(t.wait_for([&] { return !screen_has(t, "Done, 11"); })) << t.text();

  // "<RETURN>" leads back with the cursor on the archive's file.
  t.key("Home");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, "<RETURN>"); })) << t.text();
  t.key("Enter");
  ASSERT_TRUE(t.wait_for([&] {
    for (int y = 3; y <= 20; ++y)
      if (cursor_on(t, y, file_row("proj", "taq"))) return true;
    return false;
  })) << t.text();
  EXPECT_NE(row_text(t, 8).find("Password"), std::string::npos) << t.text();

  // The key bar's "Volumes" label and a click on a menu item choose a volume size.
  click(t, 46, 24);
  ASSERT_TRUE(t.wait_for([&] { return tmux_test::columns(row_text(t, 6), 27, 7) == "Volumes"; }))
      << t.text();
  click(t, 30, 11);  // " 100 K"
  ASSERT_TRUE(t.wait_for([&] { return tmux_test::columns(row_text(t, 13), 15, 6) == " 100 K"; }))
      << t.text();

  // Esc ends the shell: a clean screen, the terminal back, status 0.
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
  EXPECT_EQ(t.flag("alternate_on"), "0");
  EXPECT_EQ(t.text().find("Thrifty Quire"), std::string::npos) << t.text();

  const std::vector<std::string> packed = {"a.txt", "f10.txt", "f11.txt", "f12.txt", "f13.txt", "f14.txt",
                                           "f15.txt", "f16.txt", "f17.txt", "f18.txt", "f19.txt"};
  for (const std::string& name : packed) {
    SCOPED_TRACE(name);
    std::string upper;
    for (char c : name) upper += char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(p.dir.exists("proj/OUT/" + upper));
    EXPECT_EQ(p.dir.read("proj/OUT/" + upper), p.dir.read("proj/" + name));
  }
  EXPECT_FALSE(p.dir.exists("proj/out/B.TXT"));
}

TEST(ShellInTerminal, EnAndXnOpenTheArchiveViewAtOnce) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  const e2e::taq_options in_proj = p.in_proj();
  ASSERT_EQ(e2e::run_taq({"a", "arc", "*.txt"}, in_proj).status, 0);
  for (const char* word : {" en arc", " xn arc"}) {
    SCOPED_TRACE(word);
    session t("enter", 80, 25);
    ASSERT_TRUE(t.wait_for_text("$"));
    t.run(p.start(word));
    ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, "<RETURN>"); })) << t.text();
    EXPECT_NE(row_text(t, 4).find("ARC.TAQ"), std::string::npos) << t.text();
    EXPECT_NE(row_text(t, 9).find("33"), std::string::npos) << t.text();  // " Files" count
    t.key("Escape");
    ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
    EXPECT_EQ(t.flag("alternate_on"), "0");
  }
}

TEST(ShellInTerminal, SizesCtrlCAndSigtermKeepTheTerminalUsable) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  session t("sizes", 100, 30);
  ASSERT_TRUE(start_shell(t, p));
  // A larger terminal: the screen in the top-left corner, the rest blank.
  std::vector<std::string> lines = t.lines();
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(tmux_test::columns(lines[0], 80, 20), std::string(20, ' '));
  for (size_t y = 25; y < lines.size(); ++y) EXPECT_EQ(lines[y], "") << y;

  // Smaller than 80 x 25: the message, and keys wait; growing back redraws everything.
  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for_text("Enlarge the window")) << t.text();
  t.key("Down");
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 4, file_row("a", "txt")); })) << t.text();
  EXPECT_FALSE(screen_has(t, "Enlarge"));
  EXPECT_NE(row_text(t, 0).find("TAQ - Thrifty Quire Packer"), std::string::npos);
  // Growing past 80 x 25 while running: the new cells are blank.
  t.resize(100, 30);
  ASSERT_TRUE(t.wait_for([&] { return t.lines().size() >= 30; })) << t.text();
  t.key("Up");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, ".."); })) << t.text();
  lines = t.lines();
  EXPECT_EQ(tmux_test::columns(lines[3], 80, 20), std::string(20, ' '));
  for (size_t y = 25; y < lines.size(); ++y) EXPECT_EQ(lines[y], "") << y;

  // Ctrl+C is a key: it ends the shell as Esc does, with status 0.
  t.key("C-c");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
  EXPECT_EQ(t.flag("alternate_on"), "0");

  // SIGTERM and SIGHUP restore the terminal before the process ends.
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    const std::string pid_file = p.dir.file("pid");
    t.run("clear; cd " + tmux_test::quote(p.dir.file("proj")) + " && XDG_CONFIG_HOME=" +
          tmux_test::quote(p.dir.file("cfg")) + " sh -c 'echo $$ > " + pid_file + "; exec " +
          TAQ_BINARY + "'; echo STATUS=$?");
    ASSERT_TRUE(t.wait_for([&] { return about_box_up(t); })) << t.text();
    const int pid = std::atoi(p.dir.read("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(t.wait_for_text("STATUS=" + std::to_string(128 + sig))) << t.text();
    EXPECT_EQ(t.flag("alternate_on"), "0");
    t.run("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | sort | tr '\\n' ,; echo");
    ASSERT_TRUE(t.wait_for_text("echo,icanon,")) << t.text();
  }
}

TEST(ShellInTerminal, APasswordSetInTheShellOpensFromTheCommandLineReversed) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  session t("password", 80, 25);
  ASSERT_TRUE(start_shell(t, p));
  t.key("M-p");  // ALT-P: the password dialog, through the ALT menu
  ASSERT_TRUE(t.wait_for_text(" Enter The Password ")) << t.text();
  t.type("abc");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text(" Please Reenter The Password ")) << t.text();
  t.type("abc");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for([&] { return tmux_test::columns(row_text(t, 8), 16, 3) == "Yes"; }))
      << t.text();
  t.key("Down");  // A.TXT
  t.key("F2");
  ASSERT_TRUE(t.wait_for_text(" Add To Archive ")) << t.text();
  EXPECT_TRUE(screen_has(t, "A.taq")) << t.text();
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text("Done, 1 file(s) processed", 30)) << t.text();
  t.key("Space");
  ASSERT_TRUE(t.wait_for([&] { return !screen_has(t, "Done, 1"); })) << t.text();
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();

  // The shell stored "abc" reversed: the command line gives it as -p'cba'.
  const e2e::taq_options in_proj = p.in_proj();
  const e2e::taq_result right = e2e::run_taq({"t", "-p'cba'", "a"}, in_proj);
  EXPECT_EQ(right.status, 0) << right.out << right.err;
  EXPECT_NE(right.out.find("Ok!"), std::string::npos) << right.out;
  const e2e::taq_result wrong = e2e::run_taq({"t", "-p'abc'", "a"}, in_proj);
  EXPECT_NE(wrong.status, 0) << wrong.out;
  p.dir.make_dir("back");
  const e2e::taq_result out = e2e::run_taq({"e", "-p'cba'", "a", "*.*", p.dir.file("back")}, in_proj);
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_EQ(p.dir.read("back/A.TXT"), p.dir.read("proj/a.txt"));
}

TEST(ShellInTerminal, ErrorLinesWaitUntilTheTerminalIsBack) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  const e2e::taq_options in_proj = p.in_proj();
  ASSERT_EQ(e2e::run_taq({"a", "arc", "b.txt"}, in_proj).status, 0);
  session t("errors", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(p.start(" en arc"));
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, "<RETURN>"); })) << t.text();
  t.key("F5");  // declining the lock is a failure with a line on standard error
  ASSERT_TRUE(t.wait_for_text("LOCK the archive")) << t.text();
  t.key("Escape");
  ASSERT_TRUE(t.wait_for([&] { return !screen_has(t, "LOCK the archive"); })) << t.text();
  EXPECT_FALSE(screen_has(t, "taq:")) << t.text();  // nothing written over the cells
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
  EXPECT_TRUE(screen_has(t, "not locked")) << t.text();  // the line, after the screen
}

TEST(ShellInTerminal, AClickOnADriveLetterShowsThatDrive) {
  if (!tmux_test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  project p;
  p.dir.write("disk/ONDISK.TXT", "on drive D\n");
  session t("drives", 80, 25);
  ASSERT_TRUE(t.wait_for_text("$"));
  t.run(p.start("", "TAQ_DRIVES=" + tmux_test::quote("D=" + p.dir.file("disk"))));
  ASSERT_TRUE(t.wait_for([&] { return about_box_up(t); })) << t.text();
  t.key("Enter");
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, ".."); })) << t.text();
  EXPECT_EQ(tmux_test::columns(row_text(t, 23), 1, 7), "[ C D ]") << t.text();
  click(t, 5, 23);  // "D"
  ASSERT_TRUE(t.wait_for([&] { return cursor_on(t, 3, file_row("ondisk", "txt")); })) << t.text();
  EXPECT_EQ(tmux_test::columns(row_text(t, 22), 50, 3), "D: ") << t.text();  // the path line
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text("EXIT=0")) << t.text();
}

TEST(ShellWithoutATerminal, KeysOnStandardInputDriveItAndItsEndIsStatus0) {
  project p;
  e2e::taq_options o = p.in_proj();
  // Enter closes About, Down and Space mark A.TXT, F2 and Enter pack it into PROJ.TAQ, a
  // key ends the summary, Esc ends the shell.
  o.stdin_bytes = "\r\x1b[B \x1bOQ\r \x1b";
  const e2e::taq_result shell = e2e::run_taq({}, o);
  EXPECT_EQ(shell.status, 0) << shell.err;
  EXPECT_NE(shell.out.find("Creating TAQ Archive PROJ.TAQ"), std::string::npos) << shell.out;
  // Console text only: the summary as written, none of the cells drawn over it after.
  EXPECT_NE(shell.out.find("Done, 1 file(s) processed"), std::string::npos) << shell.out;
  EXPECT_EQ(shell.out.find("│"), std::string::npos) << shell.out;
  o.stdin_bytes.clear();
  const e2e::taq_result list = e2e::run_taq({"l", "proj"}, o);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("A.TXT"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("B.TXT"), std::string::npos) << list.out;

  o.stdin_bytes = "";  // no input at all: the shell ends at once, as on Esc
  EXPECT_EQ(e2e::run_taq({}, o).status, 0);
}

}  // namespace
