// The emulated DOS mouse driver: reset, show, hide, position and buttons, set position,
// in driver pixels (8 per text cell), fed by the input queue's mouse reports.
#pragma once

constexpr int mouse_pixels_per_cell = 8;
constexpr int mouse_present_answer = 0xFFFF;  // what function 0 answers with a driver

// Function 0: resets the driver; mouse_present_answer when a mouse is there, else 0.
int mouse_reset();
void mouse_show();   // function 1 (the driver's show counter rises, at most to 0)
void mouse_hide();   // function 2
bool mouse_visible();
// Function 3: position in pixels and the button mask (bit 0 left, bit 1 right, bit 2
// middle). Does not consume input: the state changes when the input is pumped.
void mouse_read(int* x, int* y, int* buttons);
void mouse_set_position(int x, int y);  // function 4, pixels

// Whether a mouse is attached: the terminal presenter attaches one when it enables
// mouse reporting; tests attach one with mouse_attach(true).
void mouse_attach(bool present);
bool mouse_attached();
// A mouse report from the input queue: the pointer cell and the button mask.
void mouse_report(int col, int row, int buttons);
// Back to the start state (detached, pointer at 0,0, no button, hidden).
void mouse_driver_reset();
