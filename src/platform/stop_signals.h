// Requests to stop from outside the program: SIGINT, SIGTERM and SIGHUP without a
// terminal, SIGTERM and SIGHUP with one, only set a flag that the operations' abort polls read as a confirmed abort,
// so each operation ends through its own abort path and removes its partial output.
#pragma once

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (for runs without a terminal;
// the terminal presenter installs its own, which record SIGTERM and SIGHUP the same way).
void stop_signals_install();
// Records `sig` as the request to stop, when none is recorded yet. Safe in a signal
// handler; for handlers of their own that end runs the same way.
void stop_signal_record(int sig);
// SIGXFSZ is ignored, so a write over the file size limit fails with EFBIG and is
// handled like any failed write instead of killing the program mid-file.
void ignore_file_size_signal();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();
// Forgets a received signal (tests; a run never takes a request back).
void stop_signals_reset();
