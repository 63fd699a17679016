// Requests to stop from outside the program: the signal handlers only record the
// signal, which the abort polls read (async-signal-safe: one atomic store).
#include "platform/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t received = 0;

void record_signal(int sig) { stop_signal_record(sig); }

}  // namespace

void stop_signal_record(int sig) {
  if (received == 0) received = sig;
}

void stop_signals_install() {
  struct sigaction sa = {};
  sa.sa_handler = record_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns and the poll sees the request
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

int stop_signal() { return received; }

void stop_signals_reset() { received = 0; }
