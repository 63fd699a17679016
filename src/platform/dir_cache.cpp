// Reads host directories into DOS names (8.3 names, stable aliases) and keeps them
// while the directories stay unchanged.
#include "platform/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/dos_names.h"

namespace {

// Past this many directories the cache starts afresh; searches keep their own listing.
constexpr size_t cache_limit = 4096;

std::unordered_map<std::string, listing_ptr> cache;
unsigned generation = 0;  // dir_cache_clear calls

// The program's one inotify instance, and the kept listings each of its watches serves
// (one directory reached by two paths has one watch).
struct change_watcher {
  int fd = -1;
  bool enabled = true;
  bool unavailable = false;  // the host refused an instance: stamps alone
  std::unordered_map<int, std::vector<std::string>> paths;
  ~change_watcher() {
    if (fd >= 0) close(fd);
  }
} watcher;

constexpr uint32_t watched_events =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose every change of names this machine's kernel makes, so that a
// watch hears of all of them (a network file system hears only of this machine's).
bool reports_every_change(int dir_fd) {
  static constexpr unsigned long local_types[] = {
      0xEF53,      // ext2, ext3, ext4
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0xF2F52010,  // f2fs
  };
  struct statfs fs {};
  if (fstatfs(dir_fd, &fs) != 0) return false;
  for (unsigned long type : local_types)
    if (static_cast<unsigned long>(fs.f_type) == type) return true;
  return false;
}

// A watch on the directory open at `dir_fd` (through its descriptor, so that it is of
// the directory being read, whatever happens to the path), or -1.
int watch_directory(int dir_fd, const std::string& host_dir) {
  if (!watcher.enabled || watcher.unavailable || !reports_every_change(dir_fd)) return -1;
  if (watcher.fd < 0) watcher.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher.fd < 0) {
    watcher.unavailable = true;
    return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", dir_fd);
  const int watch = inotify_add_watch(watcher.fd, self, watched_events);
  if (watch < 0) return -1;
  std::vector<std::string>& served = watcher.paths[watch];
  if (std::find(served.begin(), served.end(), host_dir) == served.end()) served.push_back(host_dir);
  return watch;
}

void release_watch(int watch, const std::string& host_dir) {
  auto it = watcher.paths.find(watch);
  if (watch < 0 || it == watcher.paths.end()) return;
  std::erase(it->second, host_dir);
  if (!it->second.empty()) return;
  inotify_rm_watch(watcher.fd, watch);
  watcher.paths.erase(it);
}

// Names workers may change, per host directory, with their counts (main thread only).
std::unordered_map<std::string, std::unordered_map<std::string, int>> expected_changes;

bool change_expected(const std::string& host_dir, const std::string& name) {
  auto dir = expected_changes.find(host_dir);
  return dir != expected_changes.end() && dir->second.count(name) != 0;
}

// True when the listing already holds what the event reports, or a worker's change of
// that name is expected.
bool holds_change(const dir_listing& l, const inotify_event& event) {
  if (event.len == 0) return false;  // the directory itself went or moved
  const std::string name = event.name;
  if (change_expected(l.host_dir, name)) return true;
  auto it = l.by_host.find(name);
  const bool broken = std::find(l.broken_links.begin(), l.broken_links.end(), name) != l.broken_links.end();
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
    if (it == l.by_host.end()) return false;
    const dir_entry& e = l.entries[it->second];
    return !e.is_link && e.is_dir == ((event.mask & IN_ISDIR) != 0);
  }
  return it == l.by_host.end() && !broken;  // IN_DELETE, IN_MOVED_FROM
}

// Reads every change the host reported since the last look; a listing that lacks one
// is read again at its next use.
void take_reported_changes() {
  if (watcher.fd < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = read(watcher.fd, buffer, sizeof buffer);
    if (n <= 0) return;
    // A read takes every event that fits: room left for the largest one means the
    // queue was empty, and asking again would only hear so.
    const bool drained = static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        for (auto& [path, l] : cache) l->watch_clean = false;
        continue;
      }
      auto served = watcher.paths.find(event->wd);
      if (served == watcher.paths.end()) continue;
      for (const std::string& path : served->second) {
        auto it = cache.find(path);
        if (it == cache.end() || it->second->watch != event->wd) continue;
        if (event->mask & IN_IGNORED) it->second->watch = -1;
        if ((event->mask & IN_IGNORED) || !holds_change(*it->second, *event)) it->second->watch_clean = false;
      }
      if (event->mask & IN_IGNORED) watcher.paths.erase(served);
    }
    if (drained) return;
  }
}

// Drops one kept listing, or all of them, with their watches.
void forget(std::unordered_map<std::string, listing_ptr>::iterator it) {
  release_watch(it->second->watch, it->first);
  cache.erase(it);
}

void forget_all() {
  cache.clear();
  watcher.paths.clear();
  if (watcher.fd >= 0) close(watcher.fd);
  watcher.fd = -1;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

dir_stamp stamp_of(const struct stat& st) {
  return dir_stamp{st.st_mtim, st.st_ctim, st.st_size, st.st_nlink, st.st_dev, st.st_ino};
}

bool same_stamp(const dir_stamp& a, const dir_stamp& b) {
  return same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime) && a.size == b.size && a.nlink == b.nlink &&
         a.dev == b.dev && a.ino == b.ino;
}

// True when names read at `read_at` (taken before the directory was opened) are late
// enough after its last change that any later change must carry a later ctime: a few
// clock ticks for nanosecond stamps, two seconds for file systems that stamp whole (or
// even) seconds. A ctime ahead of the clock never settles.
bool settled_at(const timespec& read_at, const dir_stamp& stamp) {
  const int64_t read_ns = int64_t{read_at.tv_sec} * 1000000000 + read_at.tv_nsec;
  const int64_t change_ns = int64_t{stamp.ctime.tv_sec} * 1000000000 + stamp.ctime.tv_nsec;
  const bool whole_seconds = stamp.ctime.tv_nsec == 0 && stamp.mtime.tv_nsec == 0;
  const int64_t margin = whole_seconds ? int64_t{2000000000} : int64_t{20000000};
  return read_ns > change_ns + margin;
}

void set_name(dir_listing& l, uint32_t index, const std::string& dos) {
  l.entries[index].dos = dos;
  l.by_dos.emplace(dos, index);
}

void give_alias(dir_listing& l, uint32_t index) {
  alias_parts parts = alias_parts_of(l.entries[index].host);
  std::string key = parts.base + "." + parts.ext;
  unsigned& next = l.next_alias.try_emplace(key, 1).first->second;
  std::string name;
  do name = alias_name(parts, next++);
  while (l.by_dos.count(name));
  set_name(l, index, name);
}

// Its own name when it has a valid one not yet taken, else false.
bool give_own_name(dir_listing& l, uint32_t index) {
  std::string dos;
  if (!host_name_as_dos(l.entries[index].host, dos) || l.by_dos.count(dos)) return false;
  set_name(l, index, dos);
  return true;
}

// Regular files and directories, links followed; other kinds are not listed.
bool listed_kind(int dir_fd, const dirent* d, bool& is_dir, bool& is_link, bool& broken) {
  is_link = broken = false;
  if (d->d_type == DT_REG || d->d_type == DT_DIR) {
    is_dir = d->d_type == DT_DIR;
    return true;
  }
  if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  if (d->d_type == DT_UNKNOWN && fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  is_link = d->d_type == DT_LNK || S_ISLNK(st.st_mode);
  if (fstatat(dir_fd, d->d_name, &st, 0) != 0) {
    broken = is_link;
    return false;
  }
  is_dir = S_ISDIR(st.st_mode);
  return is_dir || S_ISREG(st.st_mode);
}

// A directory's names as the host has them now, not yet given DOS names.
struct host_names {
  dir_stamp stamp;
  bool settled = false;
  int watch = -1;                         // set up before the names were read
  std::vector<dir_entry> entries;         // in the host's order
  std::vector<std::string> broken_links;  // in byte order
};

// The names of `host_dir` now. A kept listing's watch carries over while the path still
// leads to the directory it watches; one that wants a watch gets one before the read, so
// that no change falls between the two.
bool read_names(const std::string& host_dir, host_names& out, const dir_listing* kept = nullptr) {
  timespec read_at{};
  clock_gettime(CLOCK_REALTIME_COARSE, &read_at);
  int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  DIR* dir = fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    close(fd);
    return false;
  }
  out.stamp = stamp_of(st);
  out.settled = settled_at(read_at, out.stamp);
  if (kept && kept->watch >= 0) {
    if (kept->stamp.dev == out.stamp.dev && kept->stamp.ino == out.stamp.ino)
      out.watch = kept->watch;
    else
      release_watch(kept->watch, host_dir);
  }
  if (out.watch < 0 && kept && kept->wants_watch) out.watch = watch_directory(fd, host_dir);
  while (const dirent* d = readdir(dir)) {
    if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
    bool is_dir = false, is_link = false, broken = false;
    if (listed_kind(fd, d, is_dir, is_link, broken))
      out.entries.push_back({d->d_name, {}, is_dir, true, is_link});
    else if (broken)
      out.broken_links.push_back(d->d_name);
  }
  closedir(dir);
  std::sort(out.broken_links.begin(), out.broken_links.end());
  return true;
}

// True when the host has exactly the names (and kinds) a kept listing holds.
bool same_names(const dir_listing& kept, const host_names& now) {
  if (kept.by_host.size() != now.entries.size() || kept.broken_links != now.broken_links) return false;
  for (const dir_entry& e : now.entries) {
    auto it = kept.by_host.find(e.host);
    if (it == kept.by_host.end()) return false;
    const dir_entry& old_entry = kept.entries[it->second];
    if (old_entry.is_dir != e.is_dir || old_entry.is_link != e.is_link) return false;
  }
  return true;
}

// Names in byte order; first every valid 8.3 name that is not a case twin of an
// earlier one, then aliases for the rest, so an alias never takes a real name. An
// alias this run has already handed out (in `previous`) stays with its host name while
// that name is free: other programs adding files to a busy directory such as /tmp must
// not move an alias the program is already using onto another entry.
listing_ptr build_listing(const std::string& host_dir, host_names&& names, const dir_listing* previous) {
  auto l = std::make_shared<dir_listing>();
  l->host_dir = host_dir;
  l->stamp = names.stamp;
  l->settled = names.settled;
  l->watch = names.watch;
  l->watch_clean = names.watch >= 0;
  l->wants_watch = previous && previous->wants_watch;
  l->entries = std::move(names.entries);
  l->broken_links = std::move(names.broken_links);
  std::sort(l->entries.begin(), l->entries.end(),
            [](const dir_entry& a, const dir_entry& b) { return a.host < b.host; });
  l->by_dos.reserve(l->entries.size());
  l->by_host.reserve(l->entries.size());
  std::vector<uint32_t> need_alias;
  for (uint32_t i = 0; i < l->entries.size(); ++i) {
    l->by_host.emplace(l->entries[i].host, i);
    if (!give_own_name(*l, i)) need_alias.push_back(i);
  }
  std::vector<uint32_t> fresh_alias;
  for (uint32_t i : need_alias) {
    const dir_entry* known = previous ? dir_find_host(*previous, l->entries[i].host) : nullptr;
    if (known && !known->dos.empty() && !l->by_dos.count(known->dos))
      set_name(*l, i, known->dos);
    else
      fresh_alias.push_back(i);
  }
  if (previous) l->next_alias = previous->next_alias;
  for (uint32_t i : fresh_alias) give_alias(*l, i);
  return l;
}

// Another of the program's changes: the listing holds it, but a change by another
// program in the same clock tick would share its stamp, so the names are read again
// at the next use.
void note_own_change(dir_listing& l) {
  l.settled = false;
  l.wants_watch = true;
}

dir_listing* cached(const std::string& host_dir) {
  auto it = cache.find(host_dir);
  return it == cache.end() ? nullptr : it->second.get();
}

}  // namespace

std::string host_join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

listing_ptr dir_listing_of(const std::string& host_dir) {
  auto it = cache.find(host_dir);
  if (it != cache.end()) {
    dir_listing& kept = *it->second;
    if (kept.watch >= 0) take_reported_changes();
    if (kept.settled || (kept.watch >= 0 && kept.watch_clean)) {
      struct stat st {};
      if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        forget(it);
        return nullptr;
      }
      const dir_stamp now = stamp_of(st);
      if (kept.settled && same_stamp(now, kept.stamp)) return it->second;
      // Watched: the path must still lead to the directory watched.
      if (kept.watch >= 0 && kept.watch_clean && now.dev == kept.stamp.dev && now.ino == kept.stamp.ino)
        return it->second;
    }
    // Changed, or too close to a change to tell: read the names again. The same names
    // keep the listing, and with it every name handed out.
    host_names now;
    if (!read_names(host_dir, now, &kept)) {
      forget(it);
      return nullptr;
    }
    if (same_names(kept, now)) {
      kept.stamp = now.stamp;
      kept.settled = now.settled;
      kept.watch = now.watch;
      kept.watch_clean = now.watch >= 0;
      return it->second;
    }
    it->second = build_listing(host_dir, std::move(now), &kept);
    return it->second;
  }
  host_names now;
  if (!read_names(host_dir, now)) return nullptr;
  listing_ptr fresh = build_listing(host_dir, std::move(now), nullptr);
  if (cache.size() >= cache_limit) forget_all();
  cache.emplace(host_dir, fresh);
  return fresh;
}

listing_ptr dir_listing_as_kept(const std::string& host_dir) {
  auto it = cache.find(host_dir);
  return it == cache.end() ? nullptr : it->second;
}

const dir_entry* dir_find_dos(const dir_listing& l, const std::string& dos_upper) {
  auto it = l.by_dos.find(dos_upper);
  return it == l.by_dos.end() ? nullptr : &l.entries[it->second];
}

const dir_entry* dir_find_host(const dir_listing& l, const std::string& host_name) {
  auto it = l.by_host.find(host_name);
  return it == l.by_host.end() ? nullptr : &l.entries[it->second];
}

void dir_note_added(const std::string& host_dir, const std::string& host_name, bool is_dir) {
  dir_listing* l = cached(host_dir);
  if (!l) return;
  auto it = l->by_host.find(host_name);
  if (it != l->by_host.end()) {
    l->entries[it->second].is_dir = is_dir;
  } else {
    auto index = static_cast<uint32_t>(l->entries.size());
    l->entries.push_back({host_name, {}, is_dir, true});
    l->by_host.emplace(host_name, index);
    if (!give_own_name(*l, index)) give_alias(*l, index);
  }
  note_own_change(*l);
}

void dir_note_removed(const std::string& host_dir, const std::string& host_name) {
  dir_listing* l = cached(host_dir);
  if (!l) return;
  auto it = l->by_host.find(host_name);
  if (it != l->by_host.end()) {
    dir_entry& e = l->entries[it->second];
    e.alive = false;
    l->by_dos.erase(e.dos);
    l->by_host.erase(it);
  }
  note_own_change(*l);
}

void dir_note_new_directory(const std::string& host_dir) {
  auto it = cache.find(host_dir);
  if (it != cache.end()) forget(it);
}

void dir_note_unsure(const std::string& host_dir) {
  if (dir_listing* l = cached(host_dir)) {
    l->settled = false;
    l->watch_clean = false;
  }
}

void dir_expect_change(const std::string& host_dir, const std::string& host_name) {
  ++expected_changes[host_dir][host_name];
  if (dir_listing* l = cached(host_dir)) note_own_change(*l);  // a change of the program's own is coming
}

void dir_expect_done(const std::string& host_dir, const std::string& host_name) {
  auto dir = expected_changes.find(host_dir);
  if (dir == expected_changes.end()) return;
  auto name = dir->second.find(host_name);
  if (name != dir->second.end() && --name->second <= 0) dir->second.erase(name);
  if (dir->second.empty()) expected_changes.erase(dir);
}

void dir_take_changes() { take_reported_changes(); }

void dir_cache_clear() {
  forget_all();
  watcher.unavailable = false;
  ++generation;
}

void dir_cache_watch_changes(bool on) {
  forget_all();
  watcher.enabled = on;
}

unsigned dir_cache_generation() { return generation; }
