// Shared set-up of the screen kit tests: a blank screen, the in-process input queue, an
// optional mouse, and a probe that looks at the screen while a box waits for input.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/mouse.h"

// What the screen showed when the program first waited for input with nothing queued.
struct screen_probe {
  bool taken = false;
  std::vector<std::string> rows;    // 25 lines of UTF-8
  std::vector<uint8_t> attrs;       // 80 x 25 attributes
  cursor_shape_kind cursor = cursor_none;
  std::function<void()> then;       // queues the keys that answer the box

  uint8_t attr(int x, int y) const { return attrs[size_t(y) * screen_columns + size_t(x)]; }
};
inline screen_probe probe;

inline bool probe_read(int) {
  if (probe.taken) return false;
  if (queued_events() > 0) return true;  // the program has not yet taken what came before
  probe.taken = true;
  for (int y = 0; y < screen_rows; ++y) probe.rows.push_back(screen_text_row(y));
  for (int y = 0; y < screen_rows; ++y)
    for (int x = 0; x < screen_columns; ++x) probe.attrs.push_back(screen_attr(x, y));
  probe.cursor = con_get_cursor_shape();
  if (probe.then) probe.then();
  return false;
}
inline const input_source_ops probe_source = {probe_read};

// The UTF-8 text of `count` cells of row y from column x.
inline std::string cells(const std::string& row_text, int x, int count) {
  // Rows are UTF-8: walk characters, not bytes.
  std::string out;
  int col = 0;
  for (size_t i = 0; i < row_text.size();) {
    unsigned char c = static_cast<unsigned char>(row_text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col >= x && col < x + count) out += row_text.substr(i, len);
    i += len;
    ++col;
  }
  // Rows come without their trailing blanks.
  for (int c = std::max(col, x); c < x + count; ++c) out += ' ';
  return out;
}
inline std::string screen_cells(int x, int y, int count) {
  return cells(screen_text_row(y), x, count);
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video_reset();
    input_test_mode();
    mouse_driver_reset();
    mouse_layer_reset();
    screen_kit_reset();
    probe = screen_probe{};
  }
  void TearDown() override {
    input_set_source(nullptr);
    input_test_mode();
    mouse_driver_reset();
    mouse_layer_reset();
  }
  // A mouse attached and initialised as at start-up.
  static void attach_mouse() {
    mouse_attach(true);
    pointer_init(46, 1);
  }
  // Looks at the screen at the first wait for input, then runs `then` to answer.
  static void probe_then(std::function<void()> then) {
    probe.then = std::move(then);
    input_set_source(&probe_source);
  }
  // Fills the screen with a pattern of distinct characters and attributes.
  static void fill_pattern() {
    for (int y = 0; y < screen_rows; ++y)
      for (int x = 0; x < screen_columns; ++x)
        video_put(x, y, uint8_t('A' + (x + y) % 26), uint8_t(0x10 + (x * 7 + y) % 0xE0));
  }
  static std::vector<video_cell> snapshot() {
    std::vector<video_cell> v;
    for (int y = 0; y < screen_rows; ++y)
      for (int x = 0; x < screen_columns; ++x) v.push_back(video_get(x, y));
    return v;
  }
};
