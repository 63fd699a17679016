// The hook through which host I/O failures that DOS raised as critical errors reach the
// program's handler, which answers retry or fail.
#pragma once

enum critical_error_code : int {
  critical_write_protect = 0,   // "Write protect." (read-only file system)
  critical_not_ready = 2,       // "Drive or device not ready." (no such device or medium)
  critical_general_failure = 12 // "General failure." (EIO)
};
enum critical_answer : int { critical_fail = 0, critical_retry = 1 };

// drive: 0 = A:, ...; returns critical_retry to repeat the host call.
using critical_handler_fn = critical_answer (*)(int drive, critical_error_code code);
void set_critical_handler(critical_handler_fn handler);  // nullptr: always fail
// Called by the file services when a host call fails with errno; returns true when the
// handler asked to retry. Other errno values return false without calling the handler.
bool critical_error_raised(int drive, int host_errno);
