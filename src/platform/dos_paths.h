// Drives, current directories and the mapping between DOS paths and host paths.
#pragma once
#include <cstdint>
#include <string>

constexpr int dos_path_max = 79;  // longest DOS path; buffers are 80 bytes

// Drives are numbered 0 = A:, 1 = B:, 2 = C:, ... C: is the host root; TAQ_DRIVES
// ("A=/mnt/floppy;D=/srv/data") adds more. Read once by platform_init.
void platform_init();                    // drives, current directory (host cwd on C:)
// Drops every cached directory listing. Host changes are seen without it, except one
// made in the same clock tick as the program's own change to that directory; tests
// that change a directory behind the program's back right after a DOS call use it.
void platform_forget_directories();
int dos_get_drive();                     // current drive number
int dos_set_drive(int drive);            // 0 ok, -1 when the drive is not mapped
bool dos_drive_mapped(int drive);
bool dos_drive_is_floppy(int drive);     // A: and B:
// Current directory of a drive (0 = current drive, 1 = A:, ...) without drive and
// without leading or trailing backslash, as DOS getcurdir gives it. 0 ok.
int dos_get_curdir(int drive_plus_one, char* out /* 80 bytes */);
// "X:\DIR\" with a trailing backslash (just "X:\" at the root).
std::string dos_current_dir_slash();
int dos_chdir(const char* path);         // 0 ok; changes the directory of that path's drive
uint32_t dos_free_space(int drive);      // bytes, capped at 2^31 - 1

// Full DOS path of a DOS path (drive added, "." and ".." folded, upper case); empty
// when it cannot be made or is longer than 79 characters.
std::string dos_full_path(const char* path);
// The same for a path asked for again and again (a run's target directory, its
// archive): the answers for paths with a drive and a root, which depend on nothing else
// while no drive is remapped, are kept. Main thread only.
std::string dos_full_path_kept(const char* path);
// Host path of a DOS path, resolving each existing component case-insensitively and
// through aliases; components that do not exist yet are converted to UTF-8 as they are.
// Empty when the drive is not mapped or the path is too long.
std::string host_path_of(const char* dos_path);
// DOS path of an existing host path (absolute or relative to the host cwd); empty when
// no mapped drive holds it.
std::string dos_path_of_host(const std::string& host_path);

// Translates one command-line argument the Linux way: "/" is a backslash, a leading "/"
// names drive C:, each existing component (typed as its host name or its DOS name)
// becomes its DOS name, and a new component must be a valid 8.3 name (* and ? allowed
// in the last). A relative argument stays relative ("My Documents/" gives "MYDOCU~1\"),
// "." and ".." stay as typed, a trailing separator is kept. Returns false with a
// one-line message in `error` when it cannot, or when the full path would exceed 79
// characters.
bool translate_argument(const std::string& arg, std::string& dos, std::string& error);

// Code page 437 <-> UTF-8.
std::string cp437_to_utf8(const std::string& dos);
std::string cp437_to_utf8(const char* bytes, size_t count);
void cp437_append_utf8(std::string& out, const char* bytes, size_t count);  // the same, added to `out`
// Returns false when a character has no code page 437 form.
bool utf8_to_cp437(const std::string& utf8, std::string& dos);
