// Keyboard functions of the screen kit over the emulated BIOS keyboard.
#include "screen/keys.h"

#include "platform/video.h"

void flush_keys() {
  if (input_is_script()) return;  // answers scripted on standard input are kept for the questions
  while (key_waiting()) key_read();
}

bool alt_held() { return (bios_shift_flags() & shift_flag_alt) != 0; }
bool insert_held() { return (bios_keyboard_flags() & keyboard_flag_insert) != 0; }

void cursor_off() { con_cursor_shape(cursor_none); }
void cursor_underline() { con_cursor_shape(cursor_normal); }
void cursor_block() { con_cursor_shape(cursor_solid); }
