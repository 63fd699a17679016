// Locking an archive: after the user confirms, the header's lock byte is set so that
// every later change (add, update, delete) is refused. Nothing else in the file changes.
#pragma once
#include <cstdint>

constexpr uint8_t lock_byte_locked = 101;  // any value but 100 locks; the check byte ignores it
constexpr int lock_header_offset = 9;      // header byte 9

// Locks the open archive (the current one of the catalogue). Asks " Do you REALLY wish
// to LOCK the archive ?" (Yes locks; No and Esc leave it), shows " Locking Archive "
// while writing the one byte. A volume of a multi-volume archive is locked on its own:
// only the file named. Returns 0 when the archive is locked (already, or now), 1 when
// it was not (declined, damaged header, write failure), which counts as a failure.
int lock_archive();
