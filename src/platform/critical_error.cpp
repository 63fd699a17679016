// Routes host I/O failures that DOS raised as critical errors to the installed handler.
#include "platform/critical_error.h"

#include <cerrno>

#include "platform/threads.h"

namespace {

critical_handler_fn installed = nullptr;

// The errno values DOS would have met as a critical error, and the code it reported.
struct critical_row {
  int host_errno;
  critical_error_code code;
};
constexpr critical_row critical_rows[] = {
    {EROFS, critical_write_protect},     // read-only file system: "Write protect."
    {ENODEV, critical_not_ready},        // no such device: "Drive or device not ready."
    {ENXIO, critical_not_ready},         // no such device or address
    {ENOMEDIUM, critical_not_ready},     // no medium in the drive
    {EIO, critical_general_failure},     // "General failure."
};

}  // namespace

void set_critical_handler(critical_handler_fn handler) { installed = handler; }

bool critical_error_raised(int drive, int host_errno) {
  for (const critical_row& row : critical_rows) {
    if (row.host_errno != host_errno) continue;
    if (on_worker_thread()) {  // no box from a worker: the main thread does the step again
      note_deferred_critical_error();
      errno = host_errno;
      return false;
    }
    if (!installed) return false;
    bool retry = installed(drive, row.code) == critical_retry;
    errno = host_errno;  // the handler may have done I/O of its own
    return retry;
  }
  return false;
}
