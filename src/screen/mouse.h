// The mouse layer over the driver: pointer cell, buttons, movement, hit tests, and the
// double click on the BIOS tick count.
#pragma once
#include <cstdint>

struct mouse_layer_record {
  bool pointer_present = false;  // a driver answered pointer_init
  int pointer_col = 3;           // remembered pointer cell
  int pointer_row = 3;
  uint32_t click_tick = 0;       // tick count of the last registered left press
  bool left_down = false;        // left button seen down by double_click
};
extern mouse_layer_record mouse_layer;
void mouse_layer_reset();

void pointer_init(int col, int row);
void pointer_show();
void pointer_hide();
int pointer_buttons();    // button mask (bit 0 left, 1 right, 2 middle); 0 without a mouse
// Reads the position into pointer_col/pointer_row and returns the button mask.
int pointer_read();
// 0 unchanged; 1 moved right, 2 left (column changed); 3 down, 4 up (row changed).
int pointer_moved();
bool pointer_on(int x1, int x2, int y);
bool pointer_inside(int x1, int x2, int y1, int y2);
bool double_click();
void double_click_start();  // the memory takes the current tick count (shell start)
// While the critical-error box is up the mouse layer acts as if there were no mouse.
bool pointer_suspend();                 // returns whether a mouse was present
void pointer_resume(bool was_present);

// Tick source of the double click (bios_ticks unless a test sets its own).
void set_click_tick_source(uint32_t (*ticks)());
