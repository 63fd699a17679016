// The shell's main loop: the key map, the ALT menu, the mouse actions, what Enter does on
// each kind of entry, and the entries of the " TAQ MENU ".
#pragma once
#include <cstdint>

// The loop's own state (one instance for the process).
struct shell_loop_record {
  bool running = true;             // Esc, F10 and the Exit entries clear it
  int32_t last_right_index = -1;   // entry under the cursor at the previous right-button sample
  int scroll_repeat = 0;           // scroll bar latch: 0 none, 5 down, 6 up
};
extern shell_loop_record shell_loop_state;
void shell_loop_reset();  // back to the start-up state (tests)

// Runs the loop until the shell ends (false) or a double click opened an entry (true:
// the caller enters it again at once).
bool shell_loop();
// Enter on the cursor entry; false when nothing was done.
bool enter_entry(bool from_mouse);
// Runs entry `index` (0..17) of the " TAQ MENU "; the ALT menu runs 8..16.
void menu_command(int index);
// The action of F1..F10 (`number` 1..10), shared by the keys and the key bar's labels.
void run_function_key(int number);
// One pass of the mouse: hot labels, status box clicks, the list, the scroll bar.
void mouse_step();

// The shell state at start-up: double-click clock, start directory, first full draw.
void prepare_shell_state();
