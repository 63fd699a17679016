// File services of the emulated DOS machine: handles over host files, found by DOS path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// DOS file attributes.
enum : uint8_t {
  attr_read_only = 0x01,
  attr_hidden    = 0x02,
  attr_system    = 0x04,
  attr_label     = 0x08,
  attr_directory = 0x10,
  attr_archive   = 0x20,
};

enum dos_open_mode : int { open_read = 0, open_write = 1, open_read_write = 2 };
enum dos_seek_origin : int { seek_set = 0, seek_cur = 1, seek_end = 2 };

// Every call takes DOS paths (code page 437 bytes, "X:\DIR\NAME.EXT" or relative to the
// current drive and directory). Handles are small integers >= 5; -1 means failure, with
// the host's errno (ENAMETOOLONG for a path over 79 characters). Host failures that DOS
// raised as critical errors go through critical_error_raised first (critical_error.h).
// Only regular files open; directories, devices and fifos are refused. A handle is used
// by one thread at a time (dos_read_at by many); opening and closing may run on any.
int dos_open(const char* path, dos_open_mode mode);          // existing file only
int dos_create(const char* path);                            // create or truncate, read/write
int32_t dos_read(int handle, void* buffer, uint32_t count);  // bytes read, -1 on error
int32_t dos_write(int handle, const void* buffer, uint32_t count);  // bytes written, -1 on error
// Reads at `offset` without moving the handle's position, so several threads may read
// one handle at once. Bytes read (fewer only at the end), -1 on error.
int32_t dos_read_at(int handle, int64_t offset, void* buffer, uint32_t count);
// The host file and errno of the last write the host refused (ENOSPC, EFBIG, EIO...),
// once: true and forgotten when there is one.
bool dos_take_write_failure(std::string& host_path, int& error);
int32_t dos_seek(int handle, int32_t offset, dos_seek_origin origin);  // new position, -1 on error
int32_t dos_tell(int handle);
int dos_close(int handle);                                   // 0 ok
int dos_flush(int handle);                                   // fsync; 0 ok
// Starts writing `count` bytes of the file from `offset` to the disk without waiting
// for them, so that a later dos_flush has little left to do. Only a hint: a host that
// cannot is left alone, and nothing is reported.
void dos_start_writeback(int handle, int64_t offset, int64_t count);
int dos_delete(const char* path);                            // 0 ok
int dos_rename(const char* from, const char* to);            // 0 ok; replaces `to` atomically
bool dos_exists(const char* path);                           // file or directory
int dos_get_ftime(int handle, uint16_t* date, uint16_t* time);  // 0 ok
int dos_set_ftime(int handle, uint16_t date, uint16_t time);    // 0 ok; the host mtime is set at close
int dos_mkdir(const char* path);                             // 0 ok
int64_t dos_file_size(int handle);                           // host size (may exceed 32 bits)
// The size the file had when `handle` was opened (asked now when the open did not see it).
int64_t dos_size_at_open(int handle);
// The date and time the file had when `handle` was opened (as dos_get_ftime otherwise).
int dos_ftime_at_open(int handle, uint16_t* date, uint16_t* time);

// Directory search. The pattern is a DOS path whose last component may hold * and ?,
// matched as DOS matched them: name and extension apart, "*" filling the rest of its
// part, "?" also matching a missing character; so "*.*" finds every name and "*" only
// names without an extension. As on DOS, plain files always match the mask; hidden,
// system and directory entries only when their bit is in `attr_mask`. "." and ".." are
// reported first for directories other than a drive's root when attr_directory is
// asked for. Entries come in the byte order of their host names. A search that is not
// run to its end may be released with dos_find_close (the 64 most recent stay open).
struct dos_find_data {
  char name[13];      // 8.3 name (or alias), NUL-terminated, upper case
  uint8_t attrib;     // attribute bits above
  uint16_t time;      // DOS packed time
  uint16_t date;      // DOS packed date
  uint32_t size;      // size in bytes, saturated at 0xFFFFFFFF
  uint64_t host_size; // real size, to refuse files of 4 GiB or more
  uint64_t host_dev = 0, host_ino = 0;  // the host file (links followed), to compare files
  bool link;          // the host entry is a symbolic link; the fields above describe its target
  int search;         // platform's search slot; do not touch
};
int dos_find_first(const char* pattern, uint8_t attr_mask, dos_find_data* found);  // 0 found
int dos_find_next(dos_find_data* found);                                           // 0 found
void dos_find_close(dos_find_data* found);  // optional: releases the search early
// While on, what a search learns of each entry of a directory (attributes, date, size,
// host file) is kept, and a later search of the same directory, its listing unchanged,
// reports the entry from it without asking the host again: the counting and packing
// passes of one add. A caller that relies on the date or size of a file it then opens
// takes them from the open file (dos_ftime_at_open, dos_size_at_open). Off (and every
// call) forgets what was kept.
void dos_remember_searches(bool on);
// A handle on the directory the search of `found` reads (its open directory, shared),
// for opening the files it reported after the search has moved on, on any thread;
// closed with dos_close. -1 when the search has none.
int dos_hold_search_dir(const dos_find_data* found);
// The host name of the entry the search of `found` reported last ("" when none).
std::string dos_found_host_name(const dos_find_data* found);
// Opens the regular file `host_name` of the directory of `dir_handle` for reading, as
// dos_open_found would have. `quiet`: the host's failure is only returned (errno), never
// raised as a critical error, so any thread may call it.
int dos_open_in(int dir_handle, const std::string& host_name, bool quiet);
// What tells whether a host file's contents are still those seen before: the file, its
// length and its times (any write moves the change time, which no caller can set back).
struct dos_file_stamp {
  uint64_t dev = 0, ino = 0;
  int64_t size = -1;
  int64_t changed_ns = 0, modified_ns = 0;
  bool operator==(const dos_file_stamp&) const = default;
};
// The stamp the open of `handle` (by dos_open_in) saw, with no system call; false when it
// did not look, or when the file changed so shortly before the open that a later write
// might leave the stamp as it was.
bool dos_stamp_at_open(int handle, dos_file_stamp* stamp);
// The stamp of `host_name` in the directory of `dir_handle` as it is now (a link followed,
// as opening follows it); false when there is none.
bool dos_stamp_in(int dir_handle, const std::string& host_name, dos_file_stamp* stamp);
// dos_find_first of `pattern` ("...\SUB\*.*") in the directory SUB that the search of
// `dir_found` reported last, found through that search's host name and open directory
// instead of resolving the whole path again (a walk going down a tree). Falls back to
// dos_find_first when that search has moved on or ended.
int dos_find_first_in(const dos_find_data* dir_found, const char* pattern, uint8_t attr_mask, dos_find_data* found);
// Opens the file the search reported last, by the host name its listing holds, without
// resolving its DOS path again from the root (a walk packing every file it meets). As
// dos_open otherwise; -1 with ENOENT when the search reported no file or has ended.
int dos_open_found(const dos_find_data* found, dos_open_mode mode);
// dos_find_first fails with errno ENOENT when nothing matches and EACCES when the
// directory cannot be read. Symbolic links that lead nowhere are never found; these
// are their names (host names in code page 437) in the directory `dos_dir`, in byte
// order, for callers that must say what they leave out.
std::vector<std::string> dos_broken_links(const char* dos_dir);
// The same for the directory `dos_dir` that the search of `dir_found` reported last.
std::vector<std::string> dos_broken_links_in(const dos_find_data* dir_found, const char* dos_dir);

// Attributes, date, time and size of one file or directory by path, as a search would
// report it (name is the last component's DOS name). 0 ok.
int dos_stat(const char* path, dos_find_data* info);

// A regular file found by its DOS path (links followed), to be opened later, on any
// thread, without resolving the path again.
struct dos_located_file {
  std::string host;      // its host path
  int drive = 0;
  dos_find_data info{};  // as dos_stat reports it, with its host file's identity
};
// 0 with `out` filled when a regular file is at `path`; -1 when none is (nothing, a
// directory, a device).
int dos_locate_file(const char* path, dos_located_file* out);
// Opens the located file for reading, from any thread: a failure is only returned
// (errno), never raised as a critical error. The file opened may have changed since it
// was located (compare it with dos_same_found, dos_size_at_open, dos_ftime_at_open).
int dos_open_located(const dos_located_file& file);

// ---- Safe creation for extraction. `relative` is a DOS path below the existing
// directory `base_dir` (no drive, no leading backslash, no "." or ".." component).
// Every directory component of `relative` must exist and none may be a symbolic link,
// nor may the final component be one: then -1 with errno ELOOP. Other failures: -1
// with the host errno (EINVAL for a malformed `relative`).
int dos_create_below(const char* base_dir, const char* relative);  // handle as dos_create
// As dos_create_below, but only when nothing of that name exists: else -1 with errno
// EEXIST, *existed set and nothing touched (one call where extraction would ask first).
int dos_create_new_below(const char* base_dir, const char* relative, bool* existed);
int dos_mkdir_below(const char* base_dir, const char* relative);   // 0 ok; EEXIST when it exists

// ---- Temporary files. A new file with a unique name "TQxxxxxx.)1(" in the directory
// of `near_path` (which need not exist), created exclusively, never through a link,
// with mode 0600 (dos_copy_permissions of file_modes.h gives it the mode of the
// file it will replace); `temp_path` (80 bytes) receives its full DOS path. Handle as
// dos_create; -1 with the host errno (ENAMETOOLONG when the name would pass 79).
// Other runs and other users may share the directory: no two calls get one name.
int dos_create_temp(const char* near_path, char* temp_path);
// A temporary file with no name at all, in the directory of `near_path` (O_TMPFILE;
// where the file system has none, a dos_create_temp file unlinked at once): nothing of
// it stays on the disk once the handle is closed, however the program ends.
int dos_create_unnamed(const char* near_path);
// Writes at `offset` without moving the handle's position. Bytes written, -1 on error.
int32_t dos_write_at(int handle, int64_t offset, const void* buffer, uint32_t count);
// Appends `count` bytes of `from`, taken at `offset`, at the position of `to` (in the
// kernel where it can, otherwise read and written). Bytes copied, -1 on error.
int64_t dos_copy_range(int from, int64_t offset, int64_t count, int to);
// A second handle on the open file of `handle` (the same open file: position shared),
// for a worker that reads it with dos_read_at after the first is closed.
int dos_duplicate(int handle);
// True for the names of the program's own temporary files ("TAQ_1890.)1(" and every
// name dos_create_temp makes), which are never packed.
bool is_temporary_name(const char* dos_name);

// ---- Sharing files with other runs and other users.
// An exclusive advisory lock (flock) on the file of `handle`, held until the handle is
// closed. Waits up to `wait_ms` milliseconds while another holder has it. 0 locked;
// -1 with errno EWOULDBLOCK when it stayed held, or the host errno.
int dos_lock(int handle, int wait_ms);
// True when `path` names the very file that `handle` has open (same device and inode),
// so a name replaced or removed since the open is noticed.
bool dos_same_file(int handle, const char* path);
// The same for the file a search reported (without resolving its path again).
bool dos_same_found(int handle, const dos_find_data& found);
// True when two handles have one host file open.
bool dos_same_open_file(int a, int b);
// Renames `from` to `to` only when nothing has the name `to`: else -1 with EEXIST and
// nothing changed (two runs making one new file: the second never replaces the first).
int dos_rename_new(const char* from, const char* to);
// Gives the file of `handle` the mode a newly created file gets (0666 less the umask);
// for temporary files (0600) that become a new file.
int dos_give_new_file_mode(int handle);
// ---- Replacing a file below a directory (extraction): the new contents go into a
// temporary file beside the target, which takes the target's name only once complete.
// `base_dir` and `relative` as for dos_create_below: the directory is reached the same
// way, never through a link; `temp_name` is the bare name of the temporary file, which
// lives in the directory of `relative`.
// A new temporary file ("TQxxxxxx.)1(", created exclusively, with the mode a new file
// gets: 0666 less the umask) in the directory of `relative`; `temp_name` (13 bytes)
// receives its name, *there (may be null) what stands at `relative` now: 0 nothing, 1 a
// regular file this user may write. Anything else there is never replaced: then -1 with
// errno ELOOP (a link), EISDIR (a directory) or EACCES (a read-only file, a device, a
// fifo), or what the walk met (ENOENT for a missing directory, ...), and nothing made.
int dos_create_temp_below(const char* base_dir, const char* relative, char* temp_name, int* there);
// Closes `handle` (the date dos_set_ftime gave it goes on) and renames the temporary
// file over `relative` in one step. A file it replaces hands on its permission bits,
// and its owner and group where the user may give them. Refused (handle closed, the
// temporary file left for dos_discard_below) as dos_create_temp_below refuses, checked
// again now. 0 ok. Not flushed to disk first: an fsync a file made replacing a tree
// seven times slower, and the rename already means no process end leaves a half file.
int dos_commit_below(int handle, const char* base_dir, const char* relative, const char* temp_name);
// Closes `handle` (when >= 0) and removes the temporary file. 0 ok.
int dos_discard_below(int handle, const char* base_dir, const char* relative, const char* temp_name);

// A file made and put in place on a worker thread, for a target that was free when the
// main thread looked: the worker creates the temporary file (exclusively, through the
// directory the main thread reached) and gives it the target's name only while the
// name is still free (a name taken meanwhile goes back to dos_commit_below on the main
// thread). The main thread makes the record, tells the directory listing to expect the
// changes, and notes their outcome once the entry's turn comes.
struct dos_placement;
// Main thread: walks to the directory of `relative` as dos_create_temp_below does and
// says in *there what stands at the target (0 nothing, 1 a regular file this user may
// write; anything else -1 with errno, as there). A name the directory's current listing
// lacks counts as nothing without a look of its own (a kind the listing leaves out, such
// as a fifo, is then found by dos_place). For a free target, *placement gets the
// record, holding the directory open, with the temporary file's name chosen (in
// dos_placement_temp_name) but not made; else it stays empty. 0 ok.
int dos_reserve_below(const char* base_dir, const char* relative, int* there, std::shared_ptr<dos_placement>* placement);
const char* dos_placement_temp_name(const dos_placement& p);
// Main thread: the date the file gets when it is closed (dos_set_ftime's).
void dos_placement_set_ftime(dos_placement& p, uint16_t date, uint16_t time);
// Main thread: the listing of the directory takes the worker's changes as the program's own.
void dos_placement_begin(dos_placement& p);
// Worker (or the main thread, for a large entry): creates the temporary file; its
// handle, or -1 (the main thread then makes the entry's file itself, where a failure
// can be asked about).
int dos_place_create(dos_placement& p);
// Worker: the same, for a file named only after its lines, which must come after any
// question about its target: -2 when the target's name was taken since the main thread
// looked (the temporary file removed again, as dos_place does), so that the entry is
// asked about or refused in its turn before any line.
int dos_place_create_free(dos_placement& p);
// Worker: gives the temporary file open at `handle` the target's name if it is still
// free and closes the handle (its date goes on). 1 placed; 2 the name was taken (by a
// file, a link, a fifo...), the handle closed and the temporary file removed, so that the
// main thread prepares the entry afresh in its turn; 0 not placed for another reason,
// the handle still open (the main thread commits it as usual); -1 placed but the close
// failed, the name removed again and the handle closed. `keep_if_taken`: a name taken
// is answered 0 as well, the file kept open for dos_commit_below (the main thread
// names a large entry's file in its turn, after its lines, as one thread would).
int dos_place(dos_placement& p, int handle, bool keep_if_taken = false);
// Main thread, in the entry's turn: the listing notes what happened (placed or not) and
// stops expecting it. `read_reports`: the host's reports are read first; a caller may
// leave that out when it read them after this worker's job had ended.
void dos_placement_end(dos_placement& p, bool read_reports = true);
// Main thread, for a run stopped before the entry's turn: a placed file is removed
// again (only the very file placed), so no file appears that the run did not report.
void dos_placement_undo(dos_placement& p);

// Flushes the directory that holds `dos_path` (after a rename that must survive a crash).
int dos_sync_dir(const char* dos_path);  // 0 ok

// Whether the last component of an existing DOS path is a symbolic link on the host
// (searches that walk a whole tree do not follow them, as Linux tools do not).
bool dos_is_link(const char* dos_path);
