// Keyboard functions of the screen kit: waiting keys, the ALT and Insert states, and
// the text cursor shapes.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"

// key_waiting() and key_read() come from the platform keyboard.
void flush_keys();    // reads and discards keys while any are waiting
bool alt_held();      // bit 3 of the BIOS shift flags
bool insert_held();   // bit 7 of the BIOS keyboard flags
// (cursor_normal and cursor_solid name the platform's cursor shapes, hence these names.)
void cursor_off();
void cursor_underline();  // the normal cursor
void cursor_block();      // solid block, used in overwrite mode
