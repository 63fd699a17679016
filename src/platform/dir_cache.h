// The DOS names of the entries of host directories, read once per directory and kept
// until the directory changes.
//
// A kept listing is checked against the directory's stat at every use: mtime, ctime,
// size, link count, inode and device, any of which a change of names moves. The kernel
// stamps times from a coarse clock, so a change made in the same clock tick as the
// directory's last change can leave every stamp as it was. A listing is therefore
// trusted on its stamp alone only when its names were read clearly later than the
// directory's last change (its ctime, which no program can set back); until then it is
// "unsettled" and its names are read again at each use. The program's own changes
// (create, delete, rename, mkdir) update the listing in place, so handed-out names stay
// put, and leave it unsettled: another program's change in the same tick would share
// their stamp. So that writing many files into one directory does not read it again
// for each file, a directory the program changes is watched (inotify) from its next
// reading on where the file system is local: while every change the host reports
// since is one the listing holds, the listing is trusted whatever its stamp says.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct dir_entry {
  std::string host;  // host name, UTF-8
  std::string dos;   // its 8.3 name or alias: upper case, code page 437
  bool is_dir;       // a directory (or a link to one); else a regular file (or a link to one)
  bool alive;        // false once the program deleted or renamed it away
  bool is_link = false;  // the host entry is a symbolic link (is_dir tells its target)
};

// What the directory's stat says about its names.
struct dir_stamp {
  timespec mtime{};
  timespec ctime{};
  off_t size = 0;      // counts the names on some file systems (tmpfs, btrfs)
  nlink_t nlink = 0;   // counts the subdirectories
  dev_t dev = 0;
  ino_t ino = 0;
};

struct dir_listing {
  std::string host_dir;               // "/" or "/a/b", no trailing slash
  dir_stamp stamp;                    // of the directory when its names were last read
  bool settled = false;               // read late enough after the last change to trust the stamp
  bool wants_watch = false;           // the program changes it: watch it from the next reading on
  int watch = -1;                     // inotify watch of the directory read, or -1
  bool watch_clean = false;           // watched since its names were read; no change it lacks reported
  std::vector<dir_entry> entries;     // host names in byte order, then the program's additions
  std::vector<std::string> broken_links;  // host names of links that lead nowhere (not in entries)
  std::unordered_map<std::string, uint32_t> by_dos;   // DOS name -> entry
  std::unordered_map<std::string, uint32_t> by_host;  // host name -> entry
  std::unordered_map<std::string, unsigned> next_alias;  // "BASE.EXT" -> next ~N to try
};
using listing_ptr = std::shared_ptr<dir_listing>;

// The current listing of a host directory; nullptr when it cannot be read.
listing_ptr dir_listing_of(const std::string& host_dir);
// The kept listing of a host directory as it stands, not checked against the host;
// nullptr when none is kept.
listing_ptr dir_listing_as_kept(const std::string& host_dir);
const dir_entry* dir_find_dos(const dir_listing& listing, const std::string& dos_upper);
const dir_entry* dir_find_host(const dir_listing& listing, const std::string& host_name);

// The program's own changes, applied to a cached listing if there is one.
void dir_note_added(const std::string& host_dir, const std::string& host_name, bool is_dir);
void dir_note_removed(const std::string& host_dir, const std::string& host_name);
void dir_note_new_directory(const std::string& host_dir);  // made by the program: nothing kept holds
// A change the listing may lack was taken for one of the program's own: its names are
// read again at the next use (the aliases handed out stay).
void dir_note_unsure(const std::string& host_dir);

// Names a worker thread may create, rename or remove in a directory before the main
// thread notes the outcome: the host's reports of them keep a watched listing trusted
// meanwhile (and the directory is watched from its next reading on, as for any change
// of the program's own). Counted: each expect is ended by one done, after dir_take_changes has read
// what the host reported.
void dir_expect_change(const std::string& host_dir, const std::string& host_name);
void dir_expect_done(const std::string& host_dir, const std::string& host_name);
void dir_take_changes();

void dir_cache_clear();
// Whether directories the program changes are watched (on unless a test turns it off, to
// see the stamps alone at work).
void dir_cache_watch_changes(bool on);
// Counts the clears, so that what is kept on top of the listings can tell it is stale.
unsigned dir_cache_generation();

// "/" + name or dir + "/" + name.
std::string host_join(const std::string& dir, const std::string& name);
