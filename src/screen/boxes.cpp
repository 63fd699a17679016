// Cell primitives, framed boxes with their save slots, push buttons and button rows,
// the error, question and abort boxes, and the percentage bars.
#include "screen/boxes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/stop_signals.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/mouse.h"

pressed_button_record pressed_button;
dialog_layout_record dialog_layout;
screen_hooks_record screen_hooks;

namespace {

// Redraws the recorded button; the record is copied first since drawing it focused
// writes the record again.
void redraw_recorded(bool pressed) {
  pressed_button_record b = pressed_button;
  draw_button(b.col, b.row, true, b.width, b.label, dialog_layout.shadow_attr, pressed);
}
}  // namespace

int track_click() {
  int buttons = pointer_read();
  if (buttons == 0) return 0;
  int row = mouse_layer.pointer_row;
  bool recorded = pressed_button.row != 0;
  if (recorded && row == pressed_button.row) redraw_recorded(true);
  // Wait for the release; mouse reports may overtake keys while a button is held.
  while (pointer_read() != 0 && !input_exhausted()) {
    input_idle();
    input_pump(true);
  }
  if (recorded) redraw_recorded(false);
  return mouse_layer.pointer_row == row ? buttons : 0;
}

namespace {

// Code page 437 characters of the frames and bars.
enum : uint8_t {
  ch_single_h = 0xC4, ch_single_v = 0xB3, ch_double_h = 0xCD, ch_double_v = 0xBA,
  ch_double_tl = 0xC9, ch_double_tr = 0xBB, ch_double_bl = 0xC8, ch_double_br = 0xBC,
  ch_single_tl = 0xDA, ch_single_tr = 0xBF, ch_single_bl = 0xC0, ch_single_br = 0xD9,
  ch_upper_half = 0xDF, ch_lower_half = 0xDC, ch_full_block = 0xDB, ch_medium_shade = 0xB1,
};

// One saved screen area: the cells of columns x1 - 1..x2 + 1, rows y1 - 1..y2 + 1.
struct save_slot {
  bool used = false;
  std::vector<video_cell> cells;
};
save_slot slots[box_slot_count];
int failing_allocations = 0;
// A Cancel confirmed while a file was being processed, still to end the operation at
// its next poll between files.
bool cancel_carried = false;

bool on_screen(int x, int y) {
  return x >= 0 && x < screen_columns && y >= 0 && y < screen_rows;
}

bool allocate_slot(save_slot& slot, size_t bytes) {
  if (failing_allocations > 0) {
    --failing_allocations;
    return false;
  }
  std::vector<video_cell> cells;
  try {
    cells.resize(bytes / sizeof(video_cell) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  slot.cells = std::move(cells);
  slot.used = true;
  return true;
}

void copy_area(save_slot& slot, int x1, int y1, int x2, int y2, bool restore) {
  size_t i = 0;
  for (int y = y1 - 1; y <= y2 + 1; ++y) {
    for (int x = x1 - 1; x <= x2 + 1; ++x, ++i) {
      if (!on_screen(x, y) || i >= slot.cells.size()) continue;
      if (restore) video_put(x, y, slot.cells[i].ch, slot.cells[i].attr);
      else slot.cells[i] = video_get(x, y);
    }
  }
}

bool button_exists(int index, const int xs[4]) { return index == 0 || xs[index] != 0; }

int button_count(const int xs[4]) {
  int n = 1;
  for (int i = 1; i < 4; ++i)
    if (xs[i] != 0) n = i + 1;
  return n;
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

// The name-shortening rule for a question box's subject, style 0 (drive paths).
std::string shorten_subject(const char* text, size_t width) {
  std::string s = text;
  if (s.size() < width) return s;
  return s.substr(0, 1) + ":\\..." + s.substr(s.size() - (width - 6));
}

void remember_cursor(int* x, int* y) {
  *x = con_where_x();
  *y = con_where_y();
}

// Where console text went on before a box: the cursor's screen cell, 0-based.
struct screen_place {
  int x = 0, y = 0;
  int window_x = 1, window_y = 1;  // and its place in the window of that time
};

screen_place remember_place() {
  screen_place p;
  video_cursor(&p.x, &p.y);
  remember_cursor(&p.window_x, &p.window_y);
  return p;
}

// Puts the cursor back on the same screen cell in whatever window is now set, so the
// line it was on goes on where it stood (and is printed once by the plain presenter).
// A cell outside the window falls back to the same place in the window.
void restore_place(const screen_place& p) {
  int left, top, right, bottom;
  con_get_window(&left, &top, &right, &bottom);
  if (p.x + 1 >= left && p.x + 1 <= right && p.y + 1 >= top && p.y + 1 <= bottom)
    con_goto(p.x + 1 - left + 1, p.y + 1 - top + 1);
  else
    con_goto(p.window_x, p.window_y);
}

}  // namespace

void clear_pressed_button() { pressed_button = pressed_button_record{}; }

void screen_kit_reset() {
  clear_pressed_button();
  dialog_layout = dialog_layout_record{};
  for (save_slot& s : slots) s = save_slot{};
  failing_allocations = 0;
  cancel_carried = false;
}

void set_work_window() {
  con_window(4, 3, 77, 17);
  con_text_attr(0x8F);
}

void set_whole_window() { con_window(1, 1, 80, 25); }

// ---- Cells.

void put_cell(int x, int y, uint8_t attr, uint8_t ch) {
  if (on_screen(x, y)) video_put(x, y, ch, attr);
}

int cell_foreground(int x, int y) { return on_screen(x, y) ? video_get(x, y).attr & 15 : 0; }

void put_text(int x, int y, uint8_t attr, const char* text) {
  const char* p = text_or_empty(text);
  video_put_run(x, y, reinterpret_cast<const uint8_t*>(p), std::strlen(p), attr);
}

void put_centered(int x1, int x2, int y, uint8_t attr, const char* text) {
  int len = int(std::strlen(text_or_empty(text)));
  put_text(x1 + (x2 - x1) / 2 - len / 2, y, attr, text);
}

// ---- Frames and boxes.

uint8_t shadow_of(uint8_t attr) {
  // A light grey or white background turns black (a bright one dark grey); any other
  // colour pair loses its bright bits.
  if ((attr & 0x70) == 0x70) return uint8_t(attr + 0x90);
  return attr & 0x77;
}

namespace {
void shade_cell(int x, int y) {
  if (on_screen(x, y)) video_put_attr(x, y, shadow_of(video_get(x, y).attr));
}
}  // namespace

void draw_frame(int x1, int y1, int x2, int y2, uint8_t attr, bool close_mark, bool shadow,
                bool single) {
  con_window(x1 + 2, y1 + 2, x2, y2);
  con_text_attr(attr);
  con_clear();
  put_cell(x1, y1, attr, single ? ch_single_tl : ch_double_tl);
  put_cell(x2, y1, attr, single ? ch_single_tr : ch_double_tr);
  put_cell(x1, y2, attr, single ? ch_single_bl : ch_double_bl);
  put_cell(x2, y2, attr, single ? ch_single_br : ch_double_br);
  for (int x = x1 + 1; x < x2; ++x) {
    put_cell(x, y1, attr, ch_single_h);  // the top border is single-lined in every frame
    put_cell(x, y2, attr, single ? ch_single_h : ch_double_h);
  }
  for (int y = y1 + 1; y < y2; ++y) {
    put_cell(x1, y, attr, single ? ch_single_v : ch_double_v);
    put_cell(x2, y, attr, single ? ch_single_v : ch_double_v);
  }
  if (close_mark) {
    put_text(x1 + 1, y2, attr, "[ ]");
    put_cell(x1 + 2, y2, attr, '*');
  }
  if (shadow) {
    for (int x = x1 + 1; x <= x2; ++x) shade_cell(x, y2 + 1);
    for (int y = y1 + 1; y <= y2 + 1; ++y) shade_cell(x2 + 1, y);
  }
}

void open_box(int x1, int y1, int x2, int y2, uint8_t attr, uint8_t title_attr,
              const char* title, int slot, bool close_mark) {
  pointer_hide();
  if (slot < 0 || slot >= box_slot_count || x2 < x1 || y2 < y1) return;
  size_t bytes = size_t(x2 - x1 + 4) * size_t(y2 - y1 + 4) * 2 + 1;
  if (!allocate_slot(slots[slot], bytes)) return;
  clear_pressed_button();
  copy_area(slots[slot], x1, y1, x2, y2, false);
  draw_frame(x1, y1, x2, y2, attr, close_mark, true, false);
  put_centered(x1, x2, y1, title_attr, title);
  pointer_show();
}

void close_box(int x1, int y1, int x2, int y2, int slot) {
  pointer_hide();
  if (slot >= 0 && slot < box_slot_count && slots[slot].used) {
    copy_area(slots[slot], x1, y1, x2, y2, true);
    slots[slot] = save_slot{};
  }
  pointer_show();
}

bool box_slot_used(int slot) { return slot >= 0 && slot < box_slot_count && slots[slot].used; }
void fail_box_allocations(int n) { failing_allocations = n; }

// ---- Buttons.

void draw_button(int x, int y, bool focused, int width, const char* label, uint8_t attr,
                 bool pressed) {
  pointer_hide();
  label = text_or_empty(label);
  int len = int(std::strlen(label));
  if (width < len + 2) width = len + 2;
  if (focused) {
    pressed_button.col = x;
    pressed_button.row = y;
    pressed_button.width = width;
    pressed_button.attr = attr;
    std::snprintf(pressed_button.label, sizeof pressed_button.label, "%s", label);
  }
  int p = pressed ? 1 : 0;
  uint8_t background = uint8_t((attr / 16) * 16);
  if (pressed) put_cell(x, y, background, ' ');
  for (int i = p; i < p + width; ++i) {
    put_cell(x + i, y, focused ? 0xFF : 0x00, ' ');
    if (pressed) put_cell(x + i - p + 1, y + 1, uint8_t((attr / 16) * 17), ' ');
    else put_cell(x + i + 1, y + 1, attr, ch_upper_half);
  }
  put_centered(x + 2 * p, x + width, y, focused ? 0xF1 : 0x0E, label);
  if (!pressed) put_cell(x + width, y, attr, ch_lower_half);
  else pointer_init(mouse_layer.pointer_col + 1, mouse_layer.pointer_row);
  pointer_show();
}

void draw_buttons(int x0, int x1, int x2, int x3, int y, const char* const labels[4],
                  int width, int focus, uint8_t attr) {
  const int xs[4] = {x0, x1, x2, x3};
  for (int i = 0; i < 4; ++i)
    if (button_exists(i, xs)) draw_button(xs[i], y, focus == i, width, labels[i], attr, false);
}

void draw_check_line(int x, int y, const char* text, bool marked) {
  put_cell(x - 1, y - 1, 0x7E, '[');
  put_cell(x, y - 1, 0x7B, marked ? 'X' : ' ');
  put_cell(x + 1, y - 1, 0x7E, ']');
  put_text(x + 3, y - 1, 0x7F, text);
  const dialog_layout_record& d = dialog_layout;
  draw_button(d.ok_x, d.button_y, true, 12, "Ok", d.shadow_attr, false);
  draw_button(d.cancel_x, d.button_y, false, 12, "Cancel", d.shadow_attr, false);
}

void button_hit(int y, int x0, int x1, int x2, int x3, int* hover, int* enter,
                int hit_width) {
  *hover = -1;
  *enter = -1;
  pointer_read();
  if (track_click() != 0 && pointer_inside(3, 77, 5, 23)) {
    *enter = 13;
    clear_pressed_button();
  }
  const int xs[4] = {x0, x1, x2, x3};
  int col = mouse_layer.pointer_col;
  for (int i = 0; i < 4; ++i) {
    if (button_exists(i, xs) && mouse_layer.pointer_present && mouse_layer.pointer_row == y &&
        xs[i] <= col && col <= xs[i] + hit_width) {
      *hover = i;
      return;
    }
  }
  *enter = -1;  // a click counts only on a button
}

int run_buttons(int x0, int x1, int x2, int x3, int y, const char* const labels[4],
                int width, int* key, int* enter, int* focus, uint8_t attr, int box_x1,
                int box_y2, bool once) {
  const int xs[4] = {x0, x1, x2, x3};
  const int n = button_count(xs);
  draw_buttons(x0, x1, x2, x3, y, labels, width, *focus, attr);
  int drawn = *focus;
  bool ended = false;
  do {
    // The close mark is tested while the button is still down, before the click
    // tracking of the button row waits for its release.
    if (!once && pointer_read() != 0 && pointer_on(box_x1 + 1, box_x1 + 3, box_y2)) {
      *focus = 27;
      *key = 27;
      break;
    }
    int hover;
    button_hit(y, x0, x1, x2, x3, &hover, enter, 14);
    if (n == 1) {
      *focus = hover;
    } else if (hover != -1) {
      *focus = hover;
      *key = hover;
    }
    if (key_waiting()) {
      *key = key_read();
      if (*key == key_tab || *key == scan_right) {
        *focus = (*focus + 1) % n;
        if (n == 1 && *key == key_tab) ended = true;  // Tab dismisses a one-button box
      } else if (*key == scan_left) {
        *focus = *focus <= 0 ? n - 1 : *focus - 1;
      } else if (*key == key_enter || *key == key_escape) {
        ended = true;
      }
    } else if (!once && *enter != 13 && input_exhausted()) {
      *key = key_escape;  // no key will come: leave as Esc rather than wait forever
      ended = true;
    }
    if (*focus != drawn) {
      draw_buttons(x0, x1, x2, x3, y, labels, width, *focus, attr);
      drawn = *focus;
    }
    if (!once && !ended && *enter != 13) input_idle();
  } while (!once && !ended && *enter != 13);
  if (*focus == -1) *focus = 0;
  draw_buttons(x0, x1, x2, x3, y, labels, width, *focus, attr);
  clear_pressed_button();
  return 0;
}

// ---- Message boxes.

namespace {

std::string trimmed(const char* text) {
  std::string s = text_or_empty(text);
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Boxes drawn for nobody to see: a command line whose output goes to a pipe or a file.
bool boxes_unseen() {
  return !presenter_shows_cells() && screen_hooks.command_line_active && screen_hooks.command_line_active();
}

// One line on standard error from the texts of a box; empty parts are left out.
void echo_box(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& part : parts)
    if (!part.empty()) line += (line.empty() ? "" : ": ") + part;
  if (line.empty()) return;
  std::fprintf(stderr, "taq: %s\n", cp437_to_utf8(line).c_str());
  std::fflush(stderr);
}

void draw_error_box(const char* line1, const char* line2);

// A stop signal came while the question waited: the button that stops or keeps things
// as they are ("Cancel", else "No"), never Esc, which some questions take as "Yes".
int answer_for_stop(const char* const labels[4]) {
  for (const char* wanted : {"Cancel", "No"})
    for (int i = 0; i < 4; ++i)
      if (trimmed(labels[i]) == wanted) return i;
  return question_escaped;
}

}  // namespace

void error_box(const char* line1, const char* line2) {
  if (boxes_unseen()) echo_box({trimmed(line1), trimmed(line2)});
  draw_error_box(line1, line2);
}

void error_box_quiet(const char* line1, const char* line2) { draw_error_box(line1, line2); }

namespace {

void draw_error_box(const char* line1, const char* line2) {
  line1 = text_or_empty(line1);
  line2 = text_or_empty(line2);
  int bottom = line2[0] ? 15 : 14;
  int n = int(std::max(std::strlen(line1), std::strlen(line2)) % 256);
  int left = 38 - n / 2, right = n / 2 + 42;
  const screen_place place = remember_place();
  pointer_show();
  open_box(left, 9, right, bottom, 0x4F, 0x4E, " Error ", 13, false);
  put_centered(left, right, 10, 0x4F, line1);
  put_centered(left, right, 11, 0x4F, line2);
  dialog_layout.shadow_attr = 0x47;
  const char* labels[4] = {"Ok", "", "", ""};
  int key = 0, enter = 0, focus = 0;
  run_buttons(34, 0, 0, 0, bottom - 2, labels, 12, &key, &enter, &focus, 0x47, left, bottom,
              false);
  dialog_layout.shadow_attr = 0x78;
  close_box(left, 9, right, bottom, 13);
  set_work_window();
  restore_place(place);
}

}  // namespace

int question_box(int x1, int x2, int y1, int y2, const char* title, const char* subject,
                 const char* message, const char* label0, int x0, const char* label1,
                 int x1b, const char* label2, int x2b, const char* label3, int x3b) {
  return question_box_detailed(x1, x2, y1, y2, title, subject, "", message, label0, x0, label1, x1b, label2, x2b,
                               label3, x3b);
}

int question_box_detailed(int x1, int x2, int y1, int y2, const char* title, const char* subject,
                          const char* detail, const char* message, const char* label0, int x0,
                          const char* label1, int x1b, const char* label2, int x2b, const char* label3,
                          int x3b) {
  const screen_place place = remember_place();
  set_whole_window();
  open_box(x1, y1, x2, y2, 0x7F, 0x7F, title, 12, false);
  subject = text_or_empty(subject);
  if (subject[0]) {
    std::string s = shorten_subject(subject, 30);
    put_centered(x1 + 2, x1 + 32, y1 + 1, 0x7E, s.c_str());
    put_centered(x1 + 33, x2, y1 + 1, 0x70, message);
    const size_t inner = static_cast<size_t>(x2 - x1 - 3);
    const std::string d = std::string(text_or_empty(detail)).substr(0, inner);
    if (!d.empty()) put_centered(x1, x2, y1 + 2, 0x7E, d.c_str());
  } else {
    put_centered(x1, x2, y1 + 2, 0x70, message);
  }
  const char* labels[4] = {text_or_empty(label0), text_or_empty(label1), text_or_empty(label2),
                           text_or_empty(label3)};
  int key = 0, enter = 0, focus = 0;
  run_buttons(x0, x1b, x2b, x3b, y2 - 2, labels, 10, &key, &enter, &focus, 0x78, x1, y2, false);
  int answer = key == key_escape ? question_escaped : focus;
  if (stop_signal() != 0) answer = answer_for_stop(labels);
  if (boxes_unseen())
    echo_box({trimmed(subject), trimmed(text_or_empty(detail)),
              trimmed(message) + " " + (answer == question_escaped ? std::string("(Esc)") : trimmed(labels[focus]))});
  close_box(x1, y1, x2, y2, 12);
  if (screen_hooks.command_line_active && screen_hooks.command_line_active()) set_whole_window();
  else set_work_window();
  restore_place(place);
  return answer;
}

namespace {

int confirmed_cancel(bool remove_output) {
  if (remove_output && dialog_layout.check_state != 1 && screen_hooks.remove_output) screen_hooks.remove_output();
  return 1;
}

}  // namespace

int abort_query(const char* message, bool remove_output) {
  pointer_show();
  // A stop signal is the answer Cancel, given without asking.
  if (stop_signal() != 0 || cancel_carried) {
    cancel_carried = false;
    return confirmed_cancel(remove_output);
  }
  if (input_is_script() || !key_waiting()) return 0;
  // Lines still owed to the screen (work done ahead on other threads) come before the
  // question; their own polls may take the key, or stop the run.
  screen_catch_up();
  if (cancel_carried) {
    cancel_carried = false;
    return confirmed_cancel(remove_output);
  }
  if (!key_waiting()) return 0;
  flush_keys();
  dialog_layout.shadow_attr = 0x78;
  int answer = question_box(23, 59, 7, 13, " Please Confirm ", "", message, "Ok", 26, "Cancel",
                            45, "", 0, "", 0);
  return answer == 1 ? confirmed_cancel(remove_output) : answer;
}

int abort_query_in_file(const char* message) {
  if (abort_query(message, false) != 1) return 0;
  cancel_carried = true;
  return 1;
}

// ---- Percentage bars.

void clear_bar(int x1, int x2, int y, uint8_t ch, uint8_t attr) {
  if (x2 - 2 < x1 + 2) return;
  uint8_t cells[screen_columns];
  const size_t count = std::min<size_t>(static_cast<size_t>(x2 - 2 - (x1 + 2) + 1), sizeof cells);
  std::memset(cells, ch, count);
  video_put_run(x1 + 2, y, cells, count, attr);
}

void reset_active_bar(uint8_t attr) {
  clear_bar(2, 38, 21, ch_medium_shade, 0x07);
  put_text(33, 20, attr, "  0%");
}

void reset_total_bar(uint8_t attr) {
  clear_bar(41, 77, 21, ch_medium_shade, 0x07);
  put_text(72, 20, attr, "  0%");
}

void percent_bar(int x, int y, uint8_t attr, int percent, const char* label, bool no_text) {
  int p = std::clamp(percent, 0, 100);
  // The cells up to the percentage that are not yet the coded bar's (yellow), written
  // a stretch at a time.
  constexpr uint8_t yellow = 14;
  const int last = x + p * 33 / 100;
  uint8_t blocks[screen_columns];
  std::memset(blocks, ch_full_block, sizeof blocks);
  for (int cx = video_find_foreground(x + 1, last, y, yellow, false); cx <= last;) {
    const int end = video_find_foreground(cx + 1, last, y, yellow, true);
    if (on_screen(cx, y)) video_put_run(cx, y, blocks, static_cast<size_t>(std::min(end, screen_columns) - cx), attr);
    cx = video_find_foreground(end, last, y, yellow, false);
  }
  if (no_text) return;
  // " %-15s              %3d%%" with the label in capitals, or " Files %12s       %3d%%",
  // cut where the screen ends (fixed buffers: this runs for every entry).
  const char figure[5] = {p == 100 ? '1' : ' ', p >= 10 ? char('0' + p / 10 % 10) : ' ', char('0' + p % 10), '%', '\0'};
  char line[screen_columns + 1];
  size_t n = 0;
  auto add = [&](const char* text, size_t length) {
    const size_t k = std::min(length, screen_columns - n);
    std::memcpy(line + n, text, k);
    n += k;
  };
  auto pad = [&](size_t count) {
    const size_t k = std::min(count, screen_columns - n);
    std::memset(line + n, ' ', k);
    n += k;
  };
  const char* name = text_or_empty(label);
  const size_t length = std::strlen(name);
  if (x < 40) {
    add(" ", 1);
    const size_t start = n;
    add(name, length);
    // a-z only, as toupper does in the locales this program runs in (C, or a UTF-8 one,
    // where a byte above 0x7F is no character of its own).
    upper_in_place(line + start, n - start);
    pad(length < 15 ? 15 - length : 0);
    pad(14);
  } else {
    add(" Files ", 7);
    pad(length < 12 ? 12 - length : 0);
    add(name, length);
    pad(7);
  }
  add(figure, 4);
  line[n] = '\0';
  put_text(x, y - 1, 0x8E, line);
}

void box_pause(unsigned milliseconds) {
  if (!presenter_shows_cells()) return;
  video_present();
  dos_delay(milliseconds);
}
