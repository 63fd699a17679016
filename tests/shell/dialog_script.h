// A script of answers for the shell's boxes: each step waits until the screen shows a
// text, keeps a copy of the screen and queues the keys that answer it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/popup_menu.h"
#include "shell/dialogs.h"
#include "shell/menus.h"
#include "shell/setup_file.h"
#include "shell_fixture.h"

namespace dialog_script {

// The screen as one step saw it.
struct seen_screen {
  std::vector<std::string> rows;  // 25 rows of UTF-8
  std::vector<uint8_t> attrs;     // 80 x 25
  std::vector<uint8_t> chars;     // 80 x 25, code page 437
  cursor_shape_kind cursor = cursor_none;

  uint8_t attr(int x, int y) const { return attrs[size_t(y) * screen_columns + size_t(x)]; }
  // Columns x1..x2 of row y as UTF-8.
  std::string text(int x1, int x2, int y) const {
    std::string bytes;
    for (int x = x1; x <= x2; ++x) bytes += static_cast<char>(chars[size_t(y) * screen_columns + size_t(x)]);
    return cp437_to_utf8(bytes);
  }
  bool shows(const std::string& utf8) const {
    for (const std::string& row : rows)
      if (row.find(utf8) != std::string::npos) return true;
    return false;
  }
};

// A box as open_box draws it: double frame in `attr`, the title centred on the top
// row in `title_attr`, the inside in `attr`, and the [*] mark or plain border.
struct box_look {
  int x1, y1, x2, y2;
  uint8_t attr;
  const char* title;
  uint8_t title_attr;
  bool close_mark;
};
inline void expect_box(const seen_screen& s, const box_look& b) {
  SCOPED_TRACE(b.title);
  EXPECT_EQ(s.text(b.x1, b.x1, b.y1), "╔");
  EXPECT_EQ(s.text(b.x2, b.x2, b.y1), "╗");
  EXPECT_EQ(s.text(b.x1, b.x1, b.y2), "╚");
  EXPECT_EQ(s.text(b.x2, b.x2, b.y2), "╝");
  EXPECT_EQ(s.text(b.x1 + 1, b.x1 + 3, b.y2), b.close_mark ? "[*]" : "═══");
  EXPECT_EQ(s.attr(b.x1, b.y1), b.attr);
  EXPECT_EQ(s.attr(b.x1 + 1, b.y1 + 1), b.attr);
  EXPECT_EQ(s.attr(b.x2 - 1, b.y2 - 1), b.attr);
  const int n = int(std::string(b.title).size());
  const int title_x = b.x1 + (b.x2 - b.x1) / 2 - n / 2;
  EXPECT_EQ(s.text(title_x, title_x + n - 1, b.y1), b.title);
  EXPECT_EQ(s.attr(title_x, b.y1), b.title_attr);
}

struct step {
  std::string wait_for;           // UTF-8 text that must be on the screen
  std::function<void()> answer;   // queues the keys (a pause first, see answer_with)
};

inline std::vector<step> steps;
inline size_t next_step = 0;
inline bool step_seen = false;  // the next step's text is up; its keys go at the next poll
inline std::vector<seen_screen> seen;
inline long polls_without_progress = 0;

inline seen_screen take() {
  seen_screen s;
  for (int y = 0; y < screen_rows; ++y) s.rows.push_back(screen_text_row(y));
  for (int y = 0; y < screen_rows; ++y)
    for (int x = 0; x < screen_columns; ++x) {
      s.attrs.push_back(screen_attr(x, y));
      s.chars.push_back(video_get(x, y).ch);
    }
  s.cursor = con_get_cursor_shape();
  return s;
}

// A box that empties the keyboard buffer as it opens may already show its text while
// it does: the step first queues a pause, which ends that flush, and looks at the
// screen and answers at the next poll, when the box waits for its keys.
inline bool read(int) {
  if (queued_events() > 0) return true;
  if (next_step >= steps.size()) return false;  // the script is over: input exhausted
  if (step_seen) {
    step_seen = false;
    seen.push_back(take());
    std::function<void()> answer = steps[next_step++].answer;
    answer();
    return true;
  }
  if (screen_text().find(steps[next_step].wait_for) == std::string::npos) {
    // Guards a test whose box never comes from spinning for ever.
    return ++polls_without_progress < 200000;
  }
  polls_without_progress = 0;
  step_seen = true;
  queue_pause();
  return true;
}
inline const input_source_ops source = {read};

// Runs `steps` as the input of what the test calls next.
inline void start(std::vector<step> script) {
  steps = std::move(script);
  next_step = 0;
  step_seen = false;
  seen.clear();
  polls_without_progress = 0;
  input_set_source(&source);
}
inline bool finished() { return next_step == steps.size(); }

// The keys that answer one step.
inline std::function<void()> answer_with(std::function<void()> keys) { return keys; }
inline std::function<void()> type(const std::string& text) {
  return answer_with([text] {
    queue_text(text.c_str());
    queue_key(key_enter);
  });
}
inline std::function<void()> press(uint8_t key) {
  return answer_with([key] { queue_key(key); });
}

// Every process-wide record the shell's menus and dialogs touch, as at start.
inline void reset_all() {
  shell_test::reset_everything();
  input_set_source(nullptr);
  menus_reset();
  dialogs_reset();
  setup_copies_reset();
  screen_hooks.menu_closed = menu_closed;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    if (getenv("TAQ_DRIVES")) {  // a test that mapped drives of its own
      unsetenv("TAQ_DRIVES");
      platform_init();
    }
    input_set_source(nullptr);
    screen_hooks.menu_closed = nullptr;
    reset_all();
    screen_hooks.menu_closed = nullptr;
  }
};

}  // namespace dialog_script
