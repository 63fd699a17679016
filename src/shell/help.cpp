// The shell's help box (the keys, with a button that opens About over it) and the
// About box (title, version and the credit lines of this product and its team).
#include "shell/help.h"

#include <string>

#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/keys.h"
#include "shell/shell_screen.h"

// Shows two boxes, the second of which can open over the first. The help box prints its key list
// and then loops over its button row: choosing About opens the About box and comes back to the
// same row, while Ok or another key ends the loop. Both boxes share the console window, the text
// attribute and dialog_layout.shadow_attr, so the About box saves these on entry and puts them
// back before it returns.
const char* const about_lines[4] = {
    "The TAQ for Linux team",
    "A file archiver for Linux terminals and scripts",
    "Eight levels of packing, passwords, comments and volumes",
    "Thank you for using TAQ",
};

namespace {

// The keys, one line each; an empty line follows "F10  Quit".
constexpr const char* help_text[] = {
    "F1 Help",
    "F2 Add Files To Archive (UpDate Archive)",
    "F3 Test Files From Archive",
    "F4 Extract Files From Archive To ...",
    "F7 Set Volume Size( 50K, 100K, 200K, ...)",
    "F8 Delete Files From Archive",
    "F9 Menu",
    "F10  Quit",
    "",
    "ALT-C Set Commentary File        Space,INS   Select file",
    "ALT-D Select Drive               '+'         Select group",
    "ALT-L Set Log File               '*'         Invert selection",
    "ALT-M Select Method              Enter       Enter to archive",
    "ALT-P Set Password               PgUp, PgDn  Scroll One Page",
    "ALT-V Set Volume Size            Home, End   Go Up, Dn",
};

// The About box can open while the help box is still up, so the two use different slots.
constexpr int help_x1 = 2, help_y1 = 1, help_x2 = 77, help_y2 = 23, help_slot = 11;
constexpr int about_x1 = 1, about_y1 = 3, about_x2 = 78, about_y2 = 20, about_slot = 12;
constexpr int about_button = 1;  // index of "About" in the help box's button row

void print_help_text() {
  con_window(6, 3, 77, 23);
  con_text_attr(0x8B);
  con_printf("\r\n%s %s, %s\r\n\r\n", long_title, version_text, credit_lines[0]);
  con_text_attr(0x8F);
  for (const char* line : help_text) con_printf("%s\r\n", line);
}

}  // namespace

void show_help() {
  open_box(help_x1, help_y1, help_x2, help_y2, 0x8B, 0x8E, "Help", help_slot, false);
  print_help_text();
  const char* const labels[4] = {"Ok", "About", nullptr, nullptr};
  dialog_layout.shadow_attr = 0x87;
  // Kept outside the loop so that the focus is still on About when that box closes.
  int focus = 0;
  for (;;) {
    int key = 0, enter = -1;
    run_buttons(5, 60, 0, 0, 21, labels, 15, &key, &enter, &focus, 0x87, help_x1, help_y2, false);
    // Enter may be reported through either variable, so both are tested.
    const bool chose = key == key_enter || enter == key_enter;
    if (!chose || focus != about_button) break;
    show_about();
    dialog_layout.shadow_attr = 0x87;
  }
  dialog_layout.shadow_attr = 0x78;
  close_box(help_x1, help_y1, help_x2, help_y2, help_slot);
  set_whole_window();
  // Drops one key still waiting after the box has closed, so that it isn't taken as a command.
  if (key_waiting()) {
    if (key_read() == 0) key_read();  // an extended key is two reads
  }
}

void show_about() {
  int left, top, right, bottom;
  // Read before anything is drawn, because open_box and con_window below may change what the
  // caller had set.
  con_get_window(&left, &top, &right, &bottom);
  const uint8_t kept_attr = con_get_attr();
  open_box(about_x1, about_y1, about_x2, about_y2, 0x7F, 0x7A, "About", about_slot, false);
  con_window(19, 6, 76, 20);
  con_text_attr(0x7B);
  put_centered(about_x1, about_x2, 5, 0x78, (std::string(long_title) + version_text).c_str());
  put_centered(about_x1, about_x2, 6, 0x78, about_lines[0]);
  // Row 7 stays empty under the first line: i = 1 goes to row 8 and i = 3 to row 10.
  for (int i = 1; i < 4; ++i) put_centered(about_x1, about_x2, 7 + i, 0x70, about_lines[i]);

  const char* const labels[4] = {"Ok", nullptr, nullptr, nullptr};
  const uint8_t kept_shadow = dialog_layout.shadow_attr;
  dialog_layout.shadow_attr = 0x78;
  int key = 0, enter = -1, focus = 0;
  run_buttons(32, 0, 0, 0, 18, labels, 15, &key, &enter, &focus, 0x78, about_x1, about_y2, false);
  dialog_layout.shadow_attr = kept_shadow;
  close_box(about_x1, about_y1, about_x2, about_y2, about_slot);
  flush_keys();
  clear_pressed_button();
  // Put back last, so a caller that goes on printing has its own window and colour again.
  con_window(left, top, right, bottom);
  con_text_attr(kept_attr);
}
