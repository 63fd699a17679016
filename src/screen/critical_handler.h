// The critical-error handler: asks "Abort" or "Retry" in a box when a device fails
// during a system call, and answers retry or fail.
#pragma once
#include "platform/critical_error.h"

// The message of a critical-error code (0..15; above 15 the "not ready" message).
const char* critical_message(int code);
// Installed once at start-up through the platform's critical-error hook.
void install_error_handler();
// The handler as DOS called it: the error code and AX (bit 15 a character device;
// for a disk AL is the drive, 0 for A). Returns critical_retry or critical_fail.
critical_answer critical_error_box(int code, unsigned ax);
