// Copies host permission bits between files found by DOS path.
#include "platform/file_modes.h"

#include <sys/stat.h>

#include "platform/host_paths.h"

int dos_copy_permissions(const char* from, const char* to) {
  resolved_path a, b;
  if (!resolve_dos_path(from, a) || !resolve_dos_path(to, b)) return -1;
  struct stat st {};
  if (stat(a.host.c_str(), &st) != 0) return -1;
  return chmod(b.host.c_str(), st.st_mode & 07777) == 0 ? 0 : -1;
}
