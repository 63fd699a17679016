// Reads TAQ_THREADS and the cores this process may use, and keeps the worker mark of each thread.
#include "platform/threads.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int chosen = 0;  // 0: not read yet
thread_local bool worker = false;
thread_local bool deferred = false;

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores in the affinity mask, so a process pinned to 4 of 16 gets 4; a failed call
  // gives 1.
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (n < 1) n = 1;
  return n > max_worker_threads ? max_worker_threads : n;
}

int from_environment() {
  const char* text = std::getenv("TAQ_THREADS");
  if (!text || !*text) return usable_cores();
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // "8x" leaves end on the x and is refused; a number too big for long comes back as LONG_MAX and
  // fails the range test.
  if (*end != '\0' || n < 1 || n > max_worker_threads) {
    std::fprintf(stderr, "taq: TAQ_THREADS: ignoring \"%s\" (write a number from 1 to %d)\n", text,
                 max_worker_threads);
    return usable_cores();
  }
  return static_cast<int>(n);
}

}  // namespace

int worker_threads() {
  // 0 can mean unread because from_environment returns at least 1.
  if (chosen == 0) chosen = from_environment();
  return chosen;
}

void worker_threads_reset() { chosen = 0; }

unsigned long long memory_available() {
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which becomes 0.
  return pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page) : 0;
}

void set_worker_thread(bool on) { worker = on; }
bool on_worker_thread() { return worker; }

// The note is thread_local, so the worker that met the failure must call this itself; several
// failures leave one note.
bool take_deferred_critical_error() {
  const bool was = deferred;
  deferred = false;
  return was;
}

void note_deferred_critical_error() { deferred = true; }
