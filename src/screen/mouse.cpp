// The mouse layer: the pointer cell and buttons over the driver, hit tests, and the
// double click on the BIOS tick count.
#include "screen/mouse.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/mouse_driver.h"

// Holds the state the whole layer shares. pointer_read and pointer_moved copy the driver's
// position into the remembered cell, and pointer_on and pointer_inside test only that cell, so one
// of the first two has to run before a hit test. With pointer_present false the layer leaves the
// driver alone and reports no buttons, movement or hits; pointer_suspend uses this to switch it
// off for a while.
mouse_layer_record mouse_layer;

namespace {
uint32_t (*click_ticks)() = bios_ticks;
constexpr uint32_t double_click_ticks = 6;  // a second press sooner than this is a double click
}  // namespace

void mouse_layer_reset() { mouse_layer = mouse_layer_record{}; }
void set_click_tick_source(uint32_t (*ticks)()) { click_ticks = ticks ? ticks : bios_ticks; }

void pointer_init(int col, int row) {
  if (mouse_reset() != mouse_present_answer) {
    mouse_layer.pointer_present = false;
    return;
  }
  mouse_layer.pointer_present = true;
  mouse_show();
  mouse_set_position(col * mouse_pixels_per_cell, row * mouse_pixels_per_cell);
  mouse_layer.pointer_col = 3;
  mouse_layer.pointer_row = 3;
}

void pointer_show() {
  if (mouse_layer.pointer_present) mouse_show();
}

void pointer_hide() {
  if (mouse_layer.pointer_present) mouse_hide();
}

// Leaves the remembered cell alone, so a movement is still there for the next pointer_moved to
// report.
int pointer_buttons() {
  if (!mouse_layer.pointer_present) return 0;
  int x, y, buttons;
  mouse_read(&x, &y, &buttons);
  return buttons;
}

int pointer_read() {
  if (!mouse_layer.pointer_present) return 0;
  int x, y, buttons;
  mouse_read(&x, &y, &buttons);
  mouse_layer.pointer_col = x / mouse_pixels_per_cell;
  mouse_layer.pointer_row = y / mouse_pixels_per_cell;
  return buttons;
}

// Compares cells, so movement within one cell gives 0. A diagonal step reports its column
// direction: from (10,5) to (12,6) returns 1, with both coordinates stored.
int pointer_moved() {
  if (!mouse_layer.pointer_present) return 0;
  int x, y, buttons;
  mouse_read(&x, &y, &buttons);
  int col = x / mouse_pixels_per_cell, row = y / mouse_pixels_per_cell;
  int old_col = mouse_layer.pointer_col, old_row = mouse_layer.pointer_row;
  if (col == old_col && row == old_row) return 0;
  mouse_layer.pointer_col = col;
  mouse_layer.pointer_row = row;
  if (col != old_col) return col > old_col ? 1 : 2;
  return row > old_row ? 3 : 4;
}

// Both end columns count, unlike pointer_inside, which leaves out its borders: 10 to 20 there
// means columns 11 to 19.
bool pointer_on(int x1, int x2, int y) {
  return mouse_layer.pointer_present && x1 <= mouse_layer.pointer_col &&
         mouse_layer.pointer_col <= x2 && mouse_layer.pointer_row == y;
}

bool pointer_inside(int x1, int x2, int y1, int y2) {
  const mouse_layer_record& m = mouse_layer;
  return m.pointer_present && x1 < m.pointer_col && m.pointer_col < x2 && y1 < m.pointer_row &&
         m.pointer_row < y2;
}

bool double_click() {
  if (!mouse_layer.pointer_present) return false;
  int buttons = pointer_buttons();
  if (buttons == 1) {
    uint32_t now = click_ticks();
    // After a press at tick 100, one at 105 is a double click and one at 106 is not. If the count
    // has restarted below the stored tick, the unsigned difference is huge and the press counts as
    // a first one.
    if (!mouse_layer.left_down && now - mouse_layer.click_tick < double_click_ticks) {
      mouse_layer.left_down = true;  // one double click per press, however long it is held
      return true;
    }
    if (!mouse_layer.left_down) mouse_layer.click_tick = now;
    mouse_layer.left_down = true;
  }
  // A new press counts only after a call has seen the buttons released, so this must be polled
  // regularly.
  if (buttons == 0) mouse_layer.left_down = false;
  return false;
}

void double_click_start() { mouse_layer.click_tick = click_ticks(); }

bool pointer_suspend() {
  // Must come before the flag is cleared, because pointer_hide does nothing without a mouse.
  pointer_hide();
  bool was = mouse_layer.pointer_present;
  mouse_layer.pointer_present = false;
  return was;
}

// Restores only the flag; the caller shows the pointer afterwards with pointer_show, which needs
// the flag set.
void pointer_resume(bool was_present) { mouse_layer.pointer_present = was_present; }
