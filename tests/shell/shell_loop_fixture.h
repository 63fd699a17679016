// Shared set-up of the main loop tests: a shell started on a temporary directory, a
// script of steps run each time the shell waits for input with nothing queued, a mouse,
// a settable tick count for the double click, and cell comparisons against golden rows.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/test_archive_writer.h"
#include "ops/add_files.h"
#include "ops/extract_files.h"
#include "ops/volumes.h"
#include "platform/mouse_driver.h"
#include "screen/popup_menu.h"
#include "shell/shell_loop.h"
#include "shell_fixture.h"

namespace loop_test {

// The steps: each runs when the shell has taken everything queued and waits for more
// (a read with a timeout; the quick polls of a pass and a box emptying the keyboard
// buffer read without one); it may look at the screen and queue what comes next. When
// none is left the input ends, which ends the shell as Esc would.
struct step_script {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
};
inline step_script script;

inline bool script_read(int timeout_ms) {
  if (queued_events() > 0 || timeout_ms == 0) return true;
  if (script.next >= script.steps.size()) return false;
  const size_t current = script.next++;
  script.steps[current]();
  return true;
}
inline const input_source_ops script_source = {script_read};

inline uint32_t fake_ticks = 1000;
inline uint32_t read_fake_ticks() { return fake_ticks; }

// One left click (press and release) on a cell; `buttons` 2 for the right button.
inline void click(int col, int row, int buttons = 1) {
  queue_mouse(col, row, buttons);
  queue_mouse(col, row, 0);
}

// Expected cells of a screen region: one line of characters (UTF-8) per row and one
// line of attribute letters per row, read through `legend`.
struct golden_region {
  int x = 0, y = 0;
  std::vector<std::string> text;
  std::vector<std::string> attrs;
  std::vector<std::pair<char, uint8_t>> legend;
};

inline uint8_t legend_attr(const golden_region& g, char letter) {
  for (const auto& [l, a] : g.legend)
    if (l == letter) return a;
  ADD_FAILURE() << "no attribute for legend letter " << letter;
  return 0;
}

// Splits a UTF-8 line into one string per character.
inline std::vector<std::string> utf8_chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

inline void expect_region(const golden_region& g) {
  for (size_t r = 0; r < g.text.size(); ++r) {
    const int y = g.y + static_cast<int>(r);
    SCOPED_TRACE("row " + std::to_string(y));
    const std::vector<std::string> chars = utf8_chars(g.text[r]);
    EXPECT_EQ(shell_test::cells(g.x, g.x + static_cast<int>(chars.size()) - 1, y), g.text[r]);
    ASSERT_EQ(g.attrs[r].size(), chars.size()) << "golden attribute line of another length";
    for (size_t c = 0; c < chars.size(); ++c) {
      const int x = g.x + static_cast<int>(c);
      EXPECT_EQ(static_cast<int>(screen_attr(x, y)), static_cast<int>(legend_attr(g, g.attrs[r][c])))
          << "attribute at column " << x;
    }
  }
}

class ShellLoopTest : public ::testing::Test {
 protected:
  test_archive::temp_dir dir;

  void SetUp() override {
    static bool initialised = false;
    if (!initialised) platform_init();
    initialised = true;
    shell_test::reset_everything();
    mouse_driver_reset();
    fake_ticks = 1000;
    set_click_tick_source(read_fake_ticks);
    script = step_script{};
    ASSERT_EQ(dos_set_drive(dir.dos()[0] - 'A'), 0);
    ASSERT_EQ(dos_chdir(dir.dos().c_str()), 0);
  }
  void TearDown() override {
    input_set_source(nullptr);
    input_test_mode();
    set_click_tick_source(nullptr);
    catalogue_reset();
    mouse_driver_reset();
    mouse_layer_reset();
  }

  // Files F00.TXT .. of 10 bytes each in the directory.
  void make_files(int count) const {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.TXT", i);
      dir.write(name, std::vector<uint8_t>(10, 'x'));
    }
  }
  static void attach_mouse() {
    mouse_attach(true);
    pointer_init(46, 1);
  }
  // The shell as the program starts it, without the About box.
  static void start_shell() {
    prepare_shell_state();
    show_panel(0, true);
  }
  // Runs the loop (again after a double click) with `steps`; checks that every step ran.
  static void run_shell(std::vector<std::function<void()>> steps = {}) {
    script.steps = std::move(steps);
    script.next = 0;
    input_set_source(&script_source);
    while (shell_loop()) {
    }
    EXPECT_EQ(script.next, script.steps.size()) << "the shell ended before every step ran";
  }
  static std::string cursor_name() {
    char name[entry_file_name_size];
    return entry_file_name(name, panel.cursor_index, false);
  }
  static int32_t index_of(const char* name) {
    char buffer[entry_file_name_size];
    for (int32_t i = 0; i <= panel.last_index; ++i)
      if (std::string(entry_file_name(buffer, i, false)) == name) return i;
    return -1;
  }
};

}  // namespace loop_test
