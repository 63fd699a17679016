// Requests to stop from outside the program: without a terminal, SIGINT, SIGTERM and
// SIGHUP only set a flag that the operations' abort polls read as a confirmed abort,
// so each operation ends through its own abort path and removes its partial output.
#pragma once

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (for runs without a terminal;
// the terminal presenter keeps its own, which restore the terminal).
void stop_signals_install();
// SIGXFSZ is ignored, so a write over the file size limit fails with EFBIG and is
// handled like any failed write instead of killing the program mid-file.
void ignore_file_size_signal();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();
// Forgets a received signal (tests; a run never takes a request back).
void stop_signals_reset();
