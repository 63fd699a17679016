// The emulated DOS mouse driver over the mouse reports of the input queue.
#include "platform/mouse_driver.h"

#include <algorithm>

namespace {

constexpr int max_x = 639;  // the driver's text-mode range: 80 x 25 cells of 8 pixels
constexpr int max_y = 199;

struct driver_record {
  bool attached = false;
  int x = 0;            // pixels
  int y = 0;
  int buttons = 0;
  int show_count = -1;  // visible at 0, as the driver counts show and hide calls
};
driver_record driver;

}  // namespace

int mouse_reset() {
  if (!driver.attached) return 0;
  driver.show_count = -1;
  return mouse_present_answer;
}

void mouse_show() {
  if (driver.show_count < 0) ++driver.show_count;
}

void mouse_hide() { --driver.show_count; }

bool mouse_visible() { return driver.attached && driver.show_count == 0; }

void mouse_read(int* x, int* y, int* buttons) {
  bool on = driver.attached;
  *x = on ? driver.x : 0;
  *y = on ? driver.y : 0;
  *buttons = on ? driver.buttons : 0;
}

void mouse_set_position(int x, int y) {
  driver.x = std::clamp(x, 0, max_x);
  driver.y = std::clamp(y, 0, max_y);
}

void mouse_attach(bool present) { driver.attached = present; }
bool mouse_attached() { return driver.attached; }

void mouse_report(int col, int row, int buttons) {
  mouse_set_position(col * mouse_pixels_per_cell, row * mouse_pixels_per_cell);
  driver.buttons = buttons;
}

void mouse_driver_reset() { driver = driver_record{}; }
