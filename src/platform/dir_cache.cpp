// Reads host directories into DOS names (8.3 names, stable aliases) and keeps them
// while the directories stay unchanged.
#include "platform/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"

namespace {

// Past this many directories the cache starts afresh; searches keep their own listing.
constexpr size_t cache_limit = 4096;

std::unordered_map<std::string, listing_ptr> cache;
unsigned generation = 0;  // dir_cache_clear calls

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// True when `now` lies far enough past the directory's mtime that a later change must
// carry a later mtime: a few clock ticks for nanosecond stamps, two seconds for file
// systems that stamp whole (or even) seconds.
bool settled_at(const timespec& now, const timespec& mtime) {
  int64_t now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  int64_t m_ns = int64_t{mtime.tv_sec} * 1000000000 + mtime.tv_nsec;
  int64_t margin = mtime.tv_nsec == 0 ? int64_t{2000000000} : int64_t{20000000};
  return now_ns > m_ns + margin;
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

// Names in byte order; first every valid 8.3 name that is not a case twin of an
// earlier one, then aliases for the rest, so an alias never takes a real name. An
// alias this run has already handed out (in `previous`) stays with its host name while
// that name is free: other programs adding files to a busy directory such as /tmp must
// not move an alias the program is already using onto another entry.
listing_ptr read_listing(const std::string& host_dir, const dir_listing* previous = nullptr) {
  timespec before{};
  clock_gettime(CLOCK_REALTIME_COARSE, &before);
  int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  DIR* dir = fstat(fd, &st) == 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    close(fd);
    return nullptr;
  }
  auto l = std::make_shared<dir_listing>();
  l->host_dir = host_dir;
  l->mtime = st.st_mtim;
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  l->settled = settled_at(before, st.st_mtim);
  while (const dirent* d = readdir(dir)) {
    if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
    bool is_dir = false, is_link = false, broken = false;
    if (listed_kind(fd, d, is_dir, is_link, broken))
      l->entries.push_back({d->d_name, {}, is_dir, true, is_link});
    else if (broken)
      l->broken_links.push_back(d->d_name);
  }
  closedir(dir);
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

bool same_names(const dir_listing& old_listing, const dir_listing& fresh) {
  if (old_listing.by_host.size() != fresh.by_host.size()) return false;
  if (old_listing.broken_links != fresh.broken_links) return false;
  for (const auto& [name, index] : fresh.by_host) {
    auto it = old_listing.by_host.find(name);
    if (it == old_listing.by_host.end()) return false;
    const dir_entry& old_entry = old_listing.entries[it->second];
    if (old_entry.is_dir != fresh.entries[index].is_dir || old_entry.is_link != fresh.entries[index].is_link)
      return false;
  }
  return true;
}

void refresh_stamp(dir_listing& l) {
  struct stat st {};
  if (stat(l.host_dir.c_str(), &st) != 0) return;
  l.own_stamp = true;
  l.mtime = st.st_mtim;
  l.dev = st.st_dev;
  l.ino = st.st_ino;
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
    struct stat st {};
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      cache.erase(it);
      return nullptr;
    }
    dir_listing& old_listing = *it->second;
    bool unchanged = same_time(st.st_mtim, old_listing.mtime) && st.st_ino == old_listing.ino &&
                     st.st_dev == old_listing.dev;
    if (unchanged && old_listing.settled) return it->second;
    listing_ptr fresh = read_listing(host_dir, &old_listing);
    if (!fresh) {
      cache.erase(it);
      return nullptr;
    }
    // Nothing new: keep the names handed out so far (aliases included). Trust it from
    // now on when the last change was the program's own, or enough time has passed.
    if (unchanged && same_names(old_listing, *fresh)) {
      old_listing.settled = old_listing.own_stamp || fresh->settled;
      return it->second;
    }
    it->second = fresh;
    return fresh;
  }
  listing_ptr fresh = read_listing(host_dir);
  if (!fresh) return nullptr;
  if (cache.size() >= cache_limit) cache.clear();
  cache.emplace(host_dir, fresh);
  return fresh;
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
  refresh_stamp(*l);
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
  refresh_stamp(*l);
}

void dir_note_new_directory(const std::string& host_dir) {
  auto l = std::make_shared<dir_listing>();
  l->host_dir = host_dir;
  refresh_stamp(*l);
  l->settled = true;  // the program made it a moment ago and nothing is in it
  if (cache.size() >= cache_limit) cache.clear();
  cache[host_dir] = l;
}

void dir_cache_clear() {
  cache.clear();
  ++generation;
}

unsigned dir_cache_generation() { return generation; }
