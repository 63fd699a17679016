// Cell primitives, framed boxes that save what they cover, push buttons, the error,
// question and abort boxes, and the percentage bars of running operations.
#pragma once
#include <cstdint>

// ---- Records shared with the dialogs.

// The last button drawn with focus; the click tracking redraws it pressed.
struct pressed_button_record {
  int col = 0;            // left column of the face
  int row = 0;            // 0: no button recorded
  int width = 0;          // face width in cells
  uint8_t attr = 0;       // attribute of the box under the button
  char label[52] = {};    // up to 51 characters
};
extern pressed_button_record pressed_button;
void clear_pressed_button();
// The buttons of a completed click on one row, or 0. While the button is held the
// recorded button on that row is drawn pressed.
int track_click();

// Layout of the dialogs with an input line, a check box and "Ok"/"Cancel".
struct dialog_layout_record {
  int check_x = 32;            // column of the check box mark
  int check_y = 11;            // the check box sits on row check_y - 1
  int check_width = 20;        // width of the check box line
  uint8_t check_state = 0;     // 0 off, 1 on, 0xFF no check box in this dialog
  int focus = 0;               // 0 "Ok", 1 "Cancel"
  int ok_x = 5;                // column of "Ok"
  int cancel_x = 62;           // column of "Cancel"
  int button_y = 10;           // row of the buttons
  uint8_t shadow_attr = 0x78;  // attribute of the box under the buttons
};
extern dialog_layout_record dialog_layout;
constexpr uint8_t no_check_box = 0xFF;

// ---- Hooks of the layers above (nullptr: not set).
struct screen_hooks_record {
  // Set once at start-up. True while a command-line command runs outside the shell:
  // question boxes then leave the whole screen as the text window instead of the work
  // window.
  bool (*command_line_active)() = nullptr;
  // Set by an add for as long as it runs. abort_query's answer was "Cancel" with
  // remove_output set and no move check box on: the add closes and deletes the archive
  // it was creating (when it was creating one and is not moving files).
  void (*remove_output)() = nullptr;
  // Set once at start-up by the shell. Every pop-up menu, closing: the shell clears its
  // hot label highlight and rewinds the main menu's remembered entry.
  void (*menu_closed)() = nullptr;
  // Set by the shell's quick search for as long as it runs: the text after every
  // change of an input line in search mode (the list jumps to the name, quietly).
  void (*search_typed)(const char* text) = nullptr;
};
extern screen_hooks_record screen_hooks;

// Back to the start state: records at their initial values, slots emptied.
void screen_kit_reset();

// ---- Cells (0-based column x, row y).
void put_cell(int x, int y, uint8_t attr, uint8_t ch);
int cell_foreground(int x, int y);
void put_text(int x, int y, uint8_t attr, const char* text);
void put_centered(int x1, int x2, int y, uint8_t attr, const char* text);

// ---- Frames and boxes.
void draw_frame(int x1, int y1, int x2, int y2, uint8_t attr, bool close_mark, bool shadow,
                bool single);
// Shadow rule for one attribute byte.
uint8_t shadow_of(uint8_t attr);
constexpr int box_slot_count = 16;
void open_box(int x1, int y1, int x2, int y2, uint8_t attr, uint8_t title_attr,
              const char* title, int slot, bool close_mark);
void close_box(int x1, int y1, int x2, int y2, int slot);
bool box_slot_used(int slot);
// Test switch: the next n slot allocations fail (open_box then draws nothing).
void fail_box_allocations(int n);

// ---- Buttons.
void draw_button(int x, int y, bool focused, int width, const char* label, uint8_t attr,
                 bool pressed);
void draw_buttons(int x0, int x1, int x2, int x3, int y, const char* const labels[4],
                  int width, int focus, uint8_t attr);
void draw_check_line(int x, int y, const char* text, bool marked);
void button_hit(int y, int x0, int x1, int x2, int x3, int* hover, int* enter,
                int hit_width);
int run_buttons(int x0, int x1, int x2, int x3, int y, const char* const labels[4],
                int width, int* key, int* enter, int* focus, uint8_t attr, int box_x1,
                int box_y2, bool once);

// ---- Message boxes.
void error_box(const char* line1, const char* line2);
// On the command line with no screen to show boxes (the plain presenter), error_box
// also writes "taq: <line1>: <line2>" (each without its padding blanks) on standard
// error, and question_box "taq: <subject>: <message> <answer taken>". A caller that
// already names the failure on standard error in more detail uses error_box_quiet.
void error_box_quiet(const char* line1, const char* line2);
constexpr int question_escaped = 7;  // question_box's answer for Esc
int question_box(int x1, int x2, int y1, int y2, const char* title, const char* subject,
                 const char* message, const char* label0, int x0, const char* label1,
                 int x1b, const char* label2, int x2b, const char* label3, int x3b);
// The same with a subject, and `detail` (cut to the box's inner width) centred on the
// row below the subject: what the subject alone cannot say, such as the host file a
// DOS alias stands for.
int question_box_detailed(int x1, int x2, int y1, int y2, const char* title, const char* subject,
                          const char* detail, const char* message, const char* label0, int x0,
                          const char* label1, int x1b, const char* label2, int x2b, const char* label3,
                          int x3b);
// The poll between files: 1 when the user confirms "Cancel" in the " Please Confirm "
// box (opened only when a key was pressed), or at once when a stop signal came.
int abort_query(const char* message, bool remove_output);
// The same poll while a long file is processed (at each window hand-over). A confirmed
// Cancel returns 1 (the caller stops the file) and also answers the operation's next
// abort_query, so the operation ends through its own abort path.
int abort_query_in_file(const char* message);
// Holds a box that reports an outcome on the screen for `milliseconds`, so it can be
// read; at once when the presenter shows no cells (output to a pipe or file).
void box_pause(unsigned milliseconds);

// ---- Percentage bars of the " Active " and " Total " boxes.
void percent_bar(int x, int y, uint8_t attr, int percent, const char* label, bool no_text);
void clear_bar(int x1, int x2, int y, uint8_t ch, uint8_t attr);
void reset_active_bar(uint8_t attr);
void reset_total_bar(uint8_t attr);

// ---- The standard text windows.
void set_work_window();    // (4,3)-(77,17) in 0x8F, where operations print progress
void set_whole_window();   // (1,1)-(80,25)
