// The emulated machine's processors: how many threads a run may use (TAQ_THREADS), and
// which threads are workers, on which no host failure may reach the screen.
#pragma once

constexpr int max_worker_threads = 64;

// TAQ_THREADS when it is a whole number from 1 to 64, else the number of cores this
// process may run on (at most 64). 1 means the single-threaded path. A setting that is
// not such a number is named once on standard error and the default applies.
int worker_threads();
// Bytes of physical memory free now (0 when the host does not say): a run that would
// hold a large file whole asks first.
unsigned long long memory_available();
// Forgets the value read, so the next worker_threads() reads TAQ_THREADS again (tests).
void worker_threads_reset();

// Marks the calling thread as a worker (or not). On a worker the critical-error handler
// is never called: the failure is returned as it is and noted for the thread, so the
// main thread can do the step again where the handler may ask.
void set_worker_thread(bool worker);
bool on_worker_thread();
// Whether a host failure that DOS raised as a critical error met this worker since the
// last call; clears the note.
bool take_deferred_critical_error();
// Notes one (the file services call it).
void note_deferred_critical_error();
