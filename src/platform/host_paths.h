// How the file services find the host file behind a DOS path (shared inside the
// platform layer).
#pragma once
#include <string>
#include <vector>

// A DOS path taken apart: drive, and the components below the drive's root with "."
// and ".." folded, upper case.
struct dos_path_split {
  int drive = -1;                       // 0 = A:
  std::vector<std::string> components;  // empty for the root
};
// False (errno EINVAL, ENAMETOOLONG or ENODEV) when the path is malformed, climbs above
// the root, holds a control character, is longer than 79 characters in full, or names
// a drive that is not mapped.
bool split_dos_path_full(const char* path, dos_path_split& out);
std::string join_dos_path(const dos_path_split& split);  // "C:\A\B"

struct resolved_path {
  int drive = -1;
  std::string dos;          // full DOS path
  std::string host;         // host path
  std::string host_parent;  // host directory holding the last component; "" for a root
  std::string host_name;    // the last component's host name; "" for a root
  std::string last;         // the last DOS component; "" for a root
  bool found = false;       // the last component is a listed entry (a root always is)
  bool is_dir = false;      // found and a directory
  bool is_root = false;
};
// Maps each component through its directory's listing (names and aliases, any case);
// components not found keep their own name, converted to UTF-8.
bool resolve_dos_path(const char* path, resolved_path& out);

// The host directory of a drive's root ("/" for C:).
const std::string& drive_host_root(int drive);
void ensure_platform();  // platform_init when nobody called it yet
