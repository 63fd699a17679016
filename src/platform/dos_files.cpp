// File services of the emulated DOS machine over host files: handles, the file calls,
// directory search and safe creation below a directory.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/critical_error.h"
#include "platform/dir_cache.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/clock.h"
#include "platform/host_paths.h"

namespace {

void forget_walk();  // drops the directory kept open by the last walk below a base

constexpr int first_handle = 5;  // 0-4 were the standard devices

// Small reads (entry headers and names, walked one after another) are served from a
// buffer filled by one large read at its end: while it is in use the host position is
// left where it was (leave_buffer puts it at the handle's own position, inside it).
struct read_buffer {
  static constexpr uint32_t size = 16384;
  static constexpr uint32_t small_read = 512;  // larger reads go straight to the host
  std::unique_ptr<uint8_t[]> bytes;
  int64_t start = 0;     // file offset of bytes[0]
  uint32_t fill = 0;     // valid bytes
  int64_t position = 0;  // the handle's position, start..start + fill
  bool active = false;
};

struct open_file {
  int fd = -1;
  int drive = 2;
  bool ftime_set = false;  // dos_set_ftime was called: the time to put back at close
  timespec mtime{};
  std::shared_ptr<read_buffer> buffer;  // made on the first small read
  // The host file an open descriptor refers to never changes: asked once (at the open,
  // or at the first comparison), so comparing files costs no system call.
  bool id_known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // What the open saw (its size -1: it did not look), and the modification time in seconds.
  dos_file_stamp opened_stamp;
  time_t opened_mtime = 0;
  int64_t opened_at_ns = 0;     // the coarse clock just before the open, when it was read
};
// Worker threads read, write and close their own handles while the main thread opens
// others. Slots live in blocks that are made once and never move, so finding a handle's
// slot takes no lock (every file call does it): the count of slots made is published
// after the block that holds them. Taking and giving back slots is guarded.
constexpr size_t slots_per_block = 64, slot_blocks = 1024;
std::atomic<open_file*> slot_block[slot_blocks] = {};
std::atomic<size_t> slots_made{0};
std::mutex handles_guard;

dos_file_stamp stamp_of(const struct stat& st) {
  constexpr int64_t ns = 1000000000;
  return dos_file_stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size), st.st_ctim.tv_sec * ns + st.st_ctim.tv_nsec,
                        st.st_mtim.tv_sec * ns + st.st_mtim.tv_nsec};
}

open_file& slot(size_t index) { return slot_block[index / slots_per_block].load(std::memory_order_acquire)[index % slots_per_block]; }

open_file* file_of(int handle) {
  const size_t index = static_cast<size_t>(handle - first_handle);
  if (handle < first_handle || index >= slots_made.load(std::memory_order_acquire) || slot(index).fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  return &slot(index);
}

int new_handle(int fd, int drive, const struct stat* st = nullptr) {
  std::lock_guard<std::mutex> lock(handles_guard);
  const size_t made = slots_made.load(std::memory_order_relaxed);
  size_t index = 0;
  while (index < made && slot(index).fd >= 0) ++index;
  if (index == made) {
    if (index == slots_per_block * slot_blocks) {
      close(fd);
      errno = EMFILE;
      return -1;
    }
    if (index % slots_per_block == 0)  // kept to the end of the program, as the table was
      slot_block[index / slots_per_block].store(new open_file[slots_per_block], std::memory_order_release);
    slots_made.store(index + 1, std::memory_order_release);
  }
  open_file f;
  f.fd = fd;
  f.drive = drive;
  if (st) {
    f.id_known = true;
    f.dev = st->st_dev;
    f.ino = st->st_ino;
    f.opened_mtime = st->st_mtim.tv_sec;
    f.opened_stamp = stamp_of(*st);
  }
  slot(index) = std::move(f);
  return static_cast<int>(index) + first_handle;
}

// The device and inode of a handle's host file.
bool identity_of(open_file* f, dev_t& dev, ino_t& ino) {
  if (!f->id_known) {
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return false;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->id_known = true;
  }
  dev = f->dev;
  ino = f->ino;
  return true;
}

void release_slot(open_file* f) {
  std::lock_guard<std::mutex> lock(handles_guard);
  *f = open_file{};
}

// Repeats a host call while the critical-error handler answers retry.
template <class Call>
auto with_retry(int drive, Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || !critical_error_raised(drive, errno)) return result;
  }
}

int fail(int error) {
  errno = error;
  return -1;
}

// Puts the host position back where the handle stands and stops using the buffer.
bool leave_buffer(open_file* f) {
  read_buffer* b = f->buffer.get();
  if (!b || !b->active) return true;
  b->active = false;
  return lseek(f->fd, b->position, SEEK_SET) == b->position;
}

// A small read served from the buffer, refilled by one host read when it runs out.
int32_t buffered_read(open_file* f, uint8_t* out, uint32_t count) {
  if (!f->buffer) f->buffer = std::make_shared<read_buffer>();
  read_buffer& b = *f->buffer;
  if (!b.bytes) b.bytes = std::make_unique<uint8_t[]>(read_buffer::size);
  if (!b.active) {
    const off_t here = lseek(f->fd, 0, SEEK_CUR);
    if (here < 0) return -1;
    b.start = here;
    b.fill = 0;
    b.position = here;
    b.active = true;
  }
  uint32_t done = 0;
  while (done < count) {
    const int64_t end = b.start + b.fill;
    if (b.position < end) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(end - b.position, count - done));
      std::memcpy(out + done, b.bytes.get() + (b.position - b.start), n);
      b.position += n;
      done += n;
      continue;
    }
    // Read at the buffer's end: the host position stays where it is, so a seek outside
    // the buffer needs no host call (leave_buffer puts the position right).
    ssize_t n = with_retry(f->drive, [&] { return pread(f->fd, b.bytes.get(), read_buffer::size, end); });
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    b.start = end;
    b.fill = static_cast<uint32_t>(n);
    if (n == 0) break;
  }
  return static_cast<int32_t>(done);
}

// A name the program may create: no wildcard, no character DOS forbids in any name.
bool creatable_name(const std::string& dos_name) {
  for (char c : dos_name) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || std::strchr("*?\"<>|:", b)) return false;
  }
  return !dos_name.empty();
}

// Opens a host path (relative to the directory `at`, or AT_FDCWD) as a regular file;
// anything else (directory, device, fifo) is refused without blocking on it. `st`
// receives what the open file is.
// `quiet`: for any thread, a failure only reported back, never raised to the
// critical-error handler.
int open_regular(int at, const std::string& host, int flags, int drive, struct stat& st, bool quiet = false) {
  const auto open_it = [&] { return openat(at, host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); };
  int fd = quiet ? open_it() : with_retry(drive, open_it);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    close(fd);
    return fail(error);
  }
  // O_NONBLOCK stays: it only kept the open from waiting on a fifo, and a regular file's
  // reads and writes ignore it (two calls a file saved).
  return fd;
}

int open_mode_flags(dos_open_mode mode) {
  switch (mode) {
    case open_write: return O_WRONLY;
    case open_read_write: return O_RDWR;
    default: return O_RDONLY;
  }
}

// ---- Attributes.

bool in_group(gid_t gid) {
  static std::vector<gid_t> groups = [] {
    int n = getgroups(0, nullptr);
    std::vector<gid_t> g(n > 0 ? n : 0);
    if (n > 0) g.resize(static_cast<size_t>(getgroups(n, g.data()) > 0 ? n : 0));
    return g;
  }();
  if (gid == getegid()) return true;
  for (gid_t g : groups)
    if (g == gid) return true;
  return false;
}

// Writable by this user, from the mode bits, as access(2) would judge it.
bool writable(const struct stat& st) {
  static const uid_t euid = geteuid();  // asked for every file listed: once is enough
  if (euid == 0) return true;
  if (st.st_uid == euid) return st.st_mode & S_IWUSR;
  if (in_group(st.st_gid)) return st.st_mode & S_IWGRP;
  return st.st_mode & S_IWOTH;
}

uint8_t attributes_of(const struct stat& st, const std::string& host_name) {
  uint8_t attr = S_ISDIR(st.st_mode) ? attr_directory : attr_archive;
  if (!writable(st)) attr |= attr_read_only;
  if (!host_name.empty() && host_name[0] == '.') attr |= attr_hidden;
  return attr;
}

void fill_find_data(dos_find_data* f, const std::string& dos_name, const struct stat& st, const std::string& host_name) {
  std::memset(f->name, 0, sizeof f->name);
  std::memcpy(f->name, dos_name.data(), std::min(dos_name.size(), sizeof f->name - 1));
  f->attrib = attributes_of(st, host_name);
  dos_pack_time(st.st_mtim.tv_sec, &f->date, &f->time);
  f->host_size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  f->host_dev = static_cast<uint64_t>(st.st_dev);
  f->host_ino = static_cast<uint64_t>(st.st_ino);
  f->size = f->host_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(f->host_size);
  f->link = false;
}

// ---- Directory search.

// A name or pattern in the 11-character form DOS compared: name padded to 8, extension
// to 3, "*" filling its part with "?".
std::string fcb_form(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  size_t dot = name.rfind('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  const auto field = [](const std::string& part, size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() == width) break;
      if (c == '*') {
        out.resize(width, '?');
        break;
      }
      out += c;
    }
    out.resize(width, ' ');
    return out;
  };
  return field(base, 8) + field(ext, 3);
}

bool fcb_match(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// As on DOS: plain files always match; hidden, system and directory entries only when
// the mask holds their bits.
bool mask_admits(uint8_t attr, uint8_t mask) {
  constexpr uint8_t special = attr_hidden | attr_system | attr_directory;
  return (attr & special & ~mask) == 0;
}

struct search_state {
  listing_ptr listing;
  std::vector<uint32_t> matches;   // entries of the listing, in order
  size_t next = 0;
  uint8_t mask = 0;
  std::string host_dir;
  int dots = 0;                    // "." and ".." still to report (2, 1 or 0)
  bool dot_match = false, dotdot_match = false;
  int id = 0;
  int drive = 2;
  std::string last_host;           // host name of the entry reported last ("" for "." and "..")
  // The directory, held open while the search lasts: its entries are looked at and
  // opened relative to it, without the kernel walking the whole path for each.
  int dir = -1;
  search_state() = default;
  search_state(const search_state&) = delete;
  search_state& operator=(const search_state&) = delete;
  ~search_state() {
    if (dir >= 0) close(dir);
  }
};

constexpr size_t search_limit = 64;  // searches left open by their callers are dropped oldest first
std::vector<std::unique_ptr<search_state>> searches;
int last_search_id = 0;

search_state* search_of(int id) {
  for (auto& s : searches)
    if (s && s->id == id) return s.get();
  return nullptr;
}

void drop_search(int id) {
  for (auto it = searches.begin(); it != searches.end(); ++it)
    if (*it && (*it)->id == id) {
      searches.erase(it);
      return;
    }
}

std::string parent_of(const std::string& host_dir) {
  size_t slash = host_dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : host_dir.substr(0, slash);
}

// What a search learned of one entry of a listing, kept while searches remember.
struct remembered_entry {
  bool known = false;
  bool listed = false;  // a regular file or a directory (anything else is never reported)
  uint8_t attrib = 0;
  uint16_t date = 0, time = 0;
  uint64_t host_size = 0, host_dev = 0, host_ino = 0;
};
struct remembered_listing {
  listing_ptr listing;  // held, so the key stays this listing's
  std::vector<remembered_entry> entries;
};
struct remembered_searches {
  bool on = false;
  std::unordered_map<const dir_listing*, remembered_listing> listings;
};
remembered_searches remembered;

remembered_entry* remembered_slot(const listing_ptr& listing, uint32_t index) {
  if (!remembered.on) return nullptr;
  remembered_listing& r = remembered.listings[listing.get()];
  if (!r.listing) r.listing = listing;
  if (r.entries.size() <= index) r.entries.resize(listing->entries.size() > index ? listing->entries.size() : index + 1);
  return &r.entries[index];
}

// The next entry of a search that still exists and passes the mask.
bool search_step(search_state& s, dos_find_data* found) {
  struct stat st {};
  while (s.dots > 0) {
    bool dotdot = s.dots == 1;
    --s.dots;
    if (!(dotdot ? s.dotdot_match : s.dot_match)) continue;
    std::string host = dotdot ? parent_of(s.host_dir) : s.host_dir;
    if (stat(host.c_str(), &st) != 0) continue;
    fill_find_data(found, dotdot ? ".." : ".", st, "");
    s.last_host.clear();
    return true;
  }
  while (s.next < s.matches.size()) {
    const uint32_t index = s.matches[s.next++];
    const dir_entry& e = s.listing->entries[index];
    if (!e.alive) continue;
    remembered_entry* kept = remembered_slot(s.listing, index);
    if (kept && kept->known) {  // looked at already by this run's earlier pass
      if (!kept->listed || !mask_admits(kept->attrib, s.mask)) continue;
      std::memset(found->name, 0, sizeof found->name);
      std::memcpy(found->name, e.dos.data(), std::min(e.dos.size(), sizeof found->name - 1));
      found->attrib = kept->attrib;
      found->date = kept->date;
      found->time = kept->time;
      found->host_size = kept->host_size;
      found->host_dev = kept->host_dev;
      found->host_ino = kept->host_ino;
      found->size = kept->host_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kept->host_size);
      found->link = e.is_link;
      s.last_host = e.host;
      return true;
    }
    const int looked = s.dir >= 0 ? fstatat(s.dir, e.host.c_str(), &st, 0) : stat(host_join(s.host_dir, e.host).c_str(), &st);
    if (looked != 0) continue;
    if (kept) kept->known = true;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    fill_find_data(found, e.dos, st, e.host);
    if (kept) *kept = remembered_entry{true, true, found->attrib, found->date, found->time, found->host_size,
                                       found->host_dev, found->host_ino};
    if (!mask_admits(found->attrib, s.mask)) continue;
    found->link = e.is_link;
    s.last_host = e.host;
    return true;
  }
  return false;
}

// What both renames check first: two DOS paths that resolve, neither a root, a new
// name that may be created, and no test fault armed for it. False (errno set) refuses.
bool rename_may_go(const char* from, const char* to, resolved_path& a, resolved_path& b) {
  if (!resolve_dos_path(from, a) || !resolve_dos_path(to, b)) return false;
  if (a.is_root || b.is_root || !creatable_name(b.last)) {
    errno = EINVAL;
    return false;
  }
  return !(faults_armed && fault_before_rename() && !critical_error_raised(a.drive, errno));
}

}  // namespace

int dos_open(const char* path, dos_open_mode mode) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  if (r.is_root) return fail(EISDIR);
  struct stat st {};
  int fd = open_regular(AT_FDCWD, r.host, open_mode_flags(mode), r.drive, st);
  return fd < 0 ? -1 : new_handle(fd, r.drive, &st);
}

int dos_locate_file(const char* path, dos_located_file* out) {
  *out = dos_located_file{};
  resolved_path r;
  if (!resolve_dos_path(path, r) || r.is_root) return -1;
  struct stat st {};
  if (stat(r.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  out->host = r.host;
  out->drive = r.drive;
  fill_find_data(&out->info, r.last, st, r.host_name);
  out->info.search = 0;
  return 0;
}

int dos_open_located(const dos_located_file& file) {
  if (file.host.empty()) return fail(ENOENT);
  const int fd = open(file.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(EACCES);
  }
  return new_handle(fd, file.drive, &st);
}

int dos_create(const char* path) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  if (r.is_root || r.is_dir) return fail(EISDIR);
  if (!creatable_name(r.last)) return fail(EINVAL);
  struct stat st {};
  if (stat(r.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  int fd = open_regular(AT_FDCWD, r.host, O_RDWR | O_CREAT | O_TRUNC, r.drive, st);
  if (fd < 0) return -1;
  if (!r.found) dir_note_added(r.host_parent, r.host_name, false);
  return new_handle(fd, r.drive, &st);
}

int32_t dos_read(int handle, void* buffer, uint32_t count) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (count > INT32_MAX) count = INT32_MAX;
  if (count <= read_buffer::small_read) return buffered_read(f, static_cast<uint8_t*>(buffer), count);
  uint32_t done = 0;
  if (f->buffer && f->buffer->active) {  // what the buffer holds first, then the host from its end
    read_buffer& b = *f->buffer;
    done = static_cast<uint32_t>(std::min<int64_t>(b.start + b.fill - b.position, count));
    std::memcpy(buffer, b.bytes.get() + (b.position - b.start), done);
    b.position += done;
    if (done == count) return static_cast<int32_t>(done);
    if (!leave_buffer(f)) return static_cast<int32_t>(done);  // the rest follows from the buffer's end
  }
  while (done < count) {
    ssize_t n = with_retry(f->drive, [&] { return read(f->fd, static_cast<char*>(buffer) + done, count - done); });
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

namespace {

// The last write the host refused: its file and the host's error, for the message.
// Each thread keeps its own (a worker's failure is met again on the main thread).
struct write_failure_record {
  bool failed = false;
  std::string host_path;
  int error = 0;
};
thread_local write_failure_record last_write_failure;

void note_write_failure(int fd) {
  const int error = errno;
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  last_write_failure.host_path = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  last_write_failure.error = error;
  last_write_failure.failed = true;
  errno = error;
}

// Reads or writes at `offset` without moving the handle's position: `call(fd, done,
// left, at)` is one pread or pwrite. A read returns what it got before a failure; a
// write that fails or writes nothing is a failure, noted for the message.
template <class Call>
int32_t transfer_at(int handle, int64_t offset, uint32_t count, bool writing, Call call) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (offset < 0) return fail(EINVAL);
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = with_retry(f->drive, [&] { return call(f->fd, done, count - done, static_cast<off_t>(offset) + done); });
    if (n < 0 && errno == EINTR) continue;
    if (writing && n <= 0) {
      note_write_failure(f->fd);
      return -1;
    }
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

}  // namespace

int32_t dos_read_at(int handle, int64_t offset, void* buffer, uint32_t count) {
  return transfer_at(handle, offset, count, false, [buffer](int fd, uint32_t done, uint32_t left, off_t at) {
    return pread(fd, static_cast<char*>(buffer) + done, left, at);
  });
}

bool dos_take_write_failure(std::string& host_path, int& error) {
  if (!last_write_failure.failed) return false;
  host_path = last_write_failure.host_path;
  error = last_write_failure.error;
  last_write_failure = write_failure_record{};
  return true;
}

int32_t dos_write(int handle, const void* buffer, uint32_t count) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (!leave_buffer(f)) return -1;
  if (count > INT32_MAX) count = INT32_MAX;
  while (faults_armed) {
    int64_t allowed = fault_before_write(count);
    if (allowed >= 0) {
      count = static_cast<uint32_t>(allowed);
      break;
    }
    // An injected failure meets the same critical-error path as a real one.
    if (!critical_error_raised(f->drive, errno)) return -1;
  }
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = with_retry(f->drive, [&] { return write(f->fd, static_cast<const char*>(buffer) + done, count - done); });
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      note_write_failure(f->fd);
      if (!done) return -1;
      break;  // a short write: the disk is full, or the file at its size limit
    }
    done += static_cast<uint32_t>(n);
  }
  if (faults_armed) fault_after_write(done);
  return static_cast<int32_t>(done);
}

int32_t dos_seek(int handle, int32_t offset, dos_seek_origin origin) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < seek_set || origin > seek_end) return fail(EINVAL);
  if (f->buffer && f->buffer->active && origin != seek_end) {
    read_buffer& b = *f->buffer;
    const int64_t target = origin == seek_set ? offset : b.position + offset;
    if (target >= b.start && target <= b.start + b.fill && target <= INT32_MAX) {
      b.position = target;  // inside the buffer: no host call
      return static_cast<int32_t>(target);
    }
    if (target < 0) return fail(EINVAL);
    if (target > INT32_MAX) return fail(EOVERFLOW);
    b.start = target;  // an empty buffer there, filled by the next small read
    b.fill = 0;
    b.position = target;
    return static_cast<int32_t>(target);
  }
  if (!leave_buffer(f)) return -1;
  // From the start, an int32 offset cannot pass INT32_MAX, and asking where the handle
  // stands moves nothing: only the other seeks need the old position to go back to.
  const bool may_overflow = !(origin == seek_set || (origin == seek_cur && offset == 0));
  off_t current = may_overflow ? lseek(f->fd, 0, SEEK_CUR) : 0;
  off_t position = lseek(f->fd, offset, whence[origin]);
  if (position < 0) return -1;
  if (position > INT32_MAX) {
    if (may_overflow) lseek(f->fd, current, SEEK_SET);  // a 32-bit position cannot say where it would be
    return fail(EOVERFLOW);
  }
  return static_cast<int32_t>(position);
}

int32_t dos_tell(int handle) { return dos_seek(handle, 0, seek_cur); }

int dos_close(int handle) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (f->ftime_set) {
    timespec times[2] = {{0, UTIME_OMIT}, f->mtime};
    futimens(f->fd, times);
  }
  int result = close(f->fd);
  release_slot(f);
  return result == 0 || errno == EINTR ? 0 : -1;
}

int dos_flush(int handle) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  return with_retry(f->drive, [&] { return fsync(f->fd); }) == 0 ? 0 : -1;
}

void dos_start_writeback(int handle, int64_t offset, int64_t count) {
  if (open_file* f = file_of(handle); f && count > 0) sync_file_range(f->fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

int dos_delete(const char* path) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  if (r.is_root || r.is_dir) return fail(EISDIR);
  if (faults_armed && fault_before_delete() && !critical_error_raised(r.drive, errno)) return -1;
  if (with_retry(r.drive, [&] { return unlink(r.host.c_str()); }) != 0) return -1;
  dir_note_removed(r.host_parent, r.host_name);
  return 0;
}

int dos_rename(const char* from, const char* to) {
  resolved_path a, b;
  if (!rename_may_go(from, to, a, b)) return -1;
  if (with_retry(a.drive, [&] { return rename(a.host.c_str(), b.host.c_str()); }) != 0) return -1;
  forget_walk();
  struct stat st {};
  bool is_dir = stat(b.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  dir_note_removed(a.host_parent, a.host_name);
  dir_note_added(b.host_parent, b.host_name, is_dir);
  return 0;
}

bool dos_exists(const char* path) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return false;
  if (r.found) return true;
  struct stat st {};
  return stat(r.host.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

int dos_get_ftime(int handle, uint16_t* date, uint16_t* time) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return -1;
  dos_pack_time(f->ftime_set ? f->mtime.tv_sec : st.st_mtim.tv_sec, date, time);
  return 0;
}

int dos_set_ftime(int handle, uint16_t date, uint16_t time) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  f->mtime = timespec{static_cast<time_t>(dos_unpack_time(date, time)), 0};
  f->ftime_set = true;  // put on the file by dos_close, after the last write
  return 0;
}

int dos_mkdir(const char* path) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  if (r.is_root || r.found) return fail(EEXIST);
  if (!creatable_name(r.last)) return fail(EINVAL);
  if (with_retry(r.drive, [&] { return mkdir(r.host.c_str(), 0777); }) != 0) return -1;
  forget_walk();
  dir_note_added(r.host_parent, r.host_name, true);
  dir_note_new_directory(r.host);
  return 0;
}

int64_t dos_file_size(int handle) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  struct stat st {};
  return fstat(f->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool dos_stamp_at_open(int handle, dos_file_stamp* stamp) {
  open_file* f = file_of(handle);
  if (!f || f->opened_stamp.size < 0) return false;
  // Times come from a coarse clock: a write in the tick of the last change leaves the
  // change time as it was. Only a change well before the open makes any later write
  // show (the rule the directory listings follow); whole-second stamps need two seconds.
  const dos_file_stamp& s = f->opened_stamp;
  const bool whole_seconds = s.changed_ns % 1000000000 == 0 && s.modified_ns % 1000000000 == 0;
  const int64_t margin = whole_seconds ? int64_t{2000000000} : int64_t{20000000};
  if (f->opened_at_ns <= s.changed_ns + margin) return false;
  *stamp = s;
  return true;
}

bool dos_stamp_in(int dir_handle, const std::string& host_name, dos_file_stamp* stamp) {
  open_file* d = file_of(dir_handle);
  struct stat st {};
  if (!d || host_name.empty() || host_name.find('/') != std::string::npos || fstatat(d->fd, host_name.c_str(), &st, 0) != 0)
    return false;
  *stamp = stamp_of(st);
  return true;
}

int64_t dos_size_at_open(int handle) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  return f->opened_stamp.size >= 0 ? f->opened_stamp.size : dos_file_size(handle);
}

int dos_stat(const char* path, dos_find_data* info) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  struct stat st {};
  if (stat(r.host.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail(ENOENT);
  std::string name = r.is_root ? "" : r.last;
  if (listing_ptr l = r.is_root ? nullptr : dir_listing_of(r.host_parent))
    if (const dir_entry* e = dir_find_host(*l, r.host_name)) name = e->dos;
  fill_find_data(info, name, st, r.host_name);
  struct stat own {};
  info->link = !r.is_root && lstat(r.host.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  info->search = 0;
  return 0;
}

std::vector<std::string> dos_broken_links(const char* dos_dir) {
  std::vector<std::string> names;
  resolved_path r;
  if (!resolve_dos_path(dos_dir, r) || !r.found || !r.is_dir) return names;
  if (listing_ptr l = dir_listing_of(r.host))
    for (const std::string& host : l->broken_links) {
      std::string dos;
      utf8_to_cp437(host, dos);  // a character code page 437 lacks shows as its stand-in
      names.push_back(dos);
    }
  return names;
}

namespace {
int start_search(const std::string& host_dir, int parent_dir, int drive, bool is_root, const std::string& mask_name,
                 uint8_t attr_mask, dos_find_data* found);
}  // namespace

int dos_find_first(const char* pattern, uint8_t attr_mask, dos_find_data* found) {
  resolved_path r;
  if (!resolve_dos_path(pattern, r)) return -1;
  std::string text = pattern ? pattern : "";
  if (r.is_root || text.back() == '\\' || text.back() == '/') return fail(ENOENT);
  dos_path_split split;
  split_dos_path_full(pattern, split);
  std::string mask_name = split.components.back();
  split.components.pop_back();
  std::string dir_text = join_dos_path(split);
  resolved_path dir;
  if (!resolve_dos_path(dir_text.c_str(), dir) || !dir.found || !dir.is_dir) return fail(ENOENT);
  return start_search(dir.host, -1, dir.drive, dir.is_root, mask_name, attr_mask, found);
}

int dos_find_first_in(const dos_find_data* dir_found, const char* pattern, uint8_t attr_mask, dos_find_data* found) {
  const search_state* parent = dir_found ? search_of(dir_found->search) : nullptr;
  const std::string text = pattern ? pattern : "";
  const size_t cut = text.find_last_of("\\/");
  if (!parent || parent->last_host.empty() || cut == std::string::npos || cut + 1 == text.size())
    return dos_find_first(pattern, attr_mask, found);
  dos_path_split split;  // the path's own checks (its length from the drive's root on), without resolving it
  if (!split_dos_path_full(pattern, split)) return -1;
  return start_search(host_join(parent->host_dir, parent->last_host), parent->dir, parent->drive, false,
                      text.substr(cut + 1), attr_mask, found);
}

std::vector<std::string> dos_broken_links_in(const dos_find_data* dir_found, const char* dos_dir) {
  const search_state* parent = dir_found ? search_of(dir_found->search) : nullptr;
  if (!parent || parent->last_host.empty()) return dos_broken_links(dos_dir);
  std::vector<std::string> names;
  if (listing_ptr l = dir_listing_of(host_join(parent->host_dir, parent->last_host)))
    for (const std::string& host : l->broken_links) {
      std::string dos;
      utf8_to_cp437(host, dos);
      names.push_back(dos);
    }
  return names;
}

namespace {

// A search of the host directory `host_dir` (named `host_name` inside the open directory
// `parent_dir`, or -1 to open it by its path) for the names `mask_name` matches.
int start_search(const std::string& host_dir, int parent_dir, int drive, bool is_root, const std::string& mask_name,
                 uint8_t attr_mask, dos_find_data* found) {
  listing_ptr listing = dir_listing_of(host_dir);
  if (!listing) return fail(errno == EACCES || errno == EPERM ? EACCES : ENOENT);
  auto s = std::make_unique<search_state>();
  s->listing = listing;
  s->mask = attr_mask;
  s->host_dir = host_dir;
  s->drive = drive;
  // By path, as before, when it will not open.
  const size_t slash = host_dir.rfind('/');
  s->dir = parent_dir >= 0 && slash != std::string::npos
               ? openat(parent_dir, host_dir.c_str() + slash + 1, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string want = fcb_form(mask_name);
  if (!is_root && (attr_mask & attr_directory)) {
    s->dots = 2;
    s->dot_match = fcb_match(want, fcb_form("."));
    s->dotdot_match = fcb_match(want, fcb_form(".."));
  }
  for (uint32_t i = 0; i < listing->entries.size(); ++i)
    if (listing->entries[i].alive && fcb_match(want, fcb_form(listing->entries[i].dos))) s->matches.push_back(i);
  if (!search_step(*s, found)) return fail(ENOENT);
  s->id = ++last_search_id;
  found->search = s->id;
  if (searches.size() >= search_limit) searches.erase(searches.begin());
  searches.push_back(std::move(s));
  return 0;
}

}  // namespace

int dos_find_next(dos_find_data* found) {
  search_state* s = search_of(found->search);
  if (!s) return fail(ENOENT);
  if (search_step(*s, found)) return 0;
  drop_search(found->search);
  found->search = 0;
  return fail(ENOENT);
}

int dos_open_found(const dos_find_data* found, dos_open_mode mode) {
  search_state* s = found ? search_of(found->search) : nullptr;
  if (!s || s->last_host.empty()) return fail(ENOENT);
  struct stat st {};
  const int fd = s->dir >= 0 ? open_regular(s->dir, s->last_host, open_mode_flags(mode), s->drive, st)
                             : open_regular(AT_FDCWD, host_join(s->host_dir, s->last_host), open_mode_flags(mode), s->drive, st);
  return fd < 0 ? -1 : new_handle(fd, s->drive, &st);
}

void dos_remember_searches(bool on) {
  remembered = remembered_searches{};
  remembered.on = on;
}

int dos_ftime_at_open(int handle, uint16_t* date, uint16_t* time) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (f->opened_stamp.size < 0) return dos_get_ftime(handle, date, time);
  dos_pack_time(f->opened_mtime, date, time);
  return 0;
}

int dos_hold_search_dir(const dos_find_data* found) {
  const search_state* s = found ? search_of(found->search) : nullptr;
  if (!s || s->dir < 0) return fail(ENOENT);
  const int fd = fcntl(s->dir, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? -1 : new_handle(fd, s->drive);
}

std::string dos_found_host_name(const dos_find_data* found) {
  const search_state* s = found ? search_of(found->search) : nullptr;
  return s ? s->last_host : std::string();
}

int dos_open_in(int dir_handle, const std::string& host_name, bool quiet) {
  open_file* d = file_of(dir_handle);
  if (!d || host_name.empty() || host_name.find('/') != std::string::npos) return fail(ENOENT);
  const int drive = d->drive;
  struct stat st {};
  timespec before{};
  clock_gettime(CLOCK_REALTIME_COARSE, &before);
  const int fd = open_regular(d->fd, host_name, O_RDONLY, drive, st, quiet);
  if (fd < 0) return -1;
  const int handle = new_handle(fd, drive, &st);
  if (handle < 0) return -1;  // the table is full: its errno stands
  if (open_file* f = file_of(handle)) f->opened_at_ns = int64_t{before.tv_sec} * 1000000000 + before.tv_nsec;
  return handle;
}

void dos_find_close(dos_find_data* found) {
  drop_search(found->search);
  found->search = 0;
}

// ---- Safe creation below a directory.

namespace {

// Splits `relative` into checked DOS components.
bool relative_components(const char* relative, std::vector<std::string>& out) {
  std::string text = relative ? relative : "";
  if (text.empty() || text[0] == '\\' || text[0] == '/' || text.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part.find_first_not_of('.') == std::string::npos || !creatable_name(part)) return false;
    out.push_back(cp437_upper(part));
  }
  return true;
}

// An open directory descriptor that closes itself.
struct dir_fd {
  int fd = -1;
  explicit dir_fd(int f) : fd(f) {}
  dir_fd(const dir_fd&) = delete;
  dir_fd& operator=(const dir_fd&) = delete;
  ~dir_fd() {
    if (fd >= 0) close(fd);
  }
  void reset(int f) {
    if (fd >= 0) close(fd);
    fd = f;
  }
};

// The host name of a DOS component inside a host directory.
std::string host_name_in(const std::string& host_dir, const std::string& component, bool* found = nullptr) {
  if (found) *found = false;
  if (listing_ptr l = dir_listing_of(host_dir))
    if (const dir_entry* e = dir_find_dos(*l, component)) {
      if (found) *found = true;
      return e->host;
    }
  return cp437_to_utf8(component);
}

// The directory the last walk below a base reached, kept open with every directory on
// its way from the base: extracting many files into one directory walks the host path
// once instead of once a file, and a walk into a directory below one kept (a new
// directory, a sibling) starts from there instead of from the base. A kept directory is
// keyed by the base's full DOS path and the directory components, and used only while
// the listing of its host path is of the same directory (device and inode) and no
// drive was remapped since; the program's own renames drop the walk. Files are created
// and directories entered through the open descriptors, so a component that became a
// link since the walk is never followed. A case twin added by another program to a
// directory above the one used during the run goes unseen: only that one's listing is
// looked at.
struct walked_level {
  std::string key;
  int fd = -1;
  std::string host_dir;
};

struct walked_dir {
  std::vector<walked_level> levels;  // the base first; the walk's directory last
  int drive = 2;
  dev_t dev = 0;  // of the walk's directory
  ino_t ino = 0;
  unsigned generation = 0;
  unsigned unchecked_uses = 0;  // reserves it may still serve without checking its listing
  int fd() const { return levels.empty() ? -1 : levels.back().fd; }
  ~walked_dir() {
    for (walked_level& l : levels) close(l.fd);
  }
};
walked_dir last_walk;

// A descriptor of the last walk's directory that outlives the walk: placements made
// there keep it until the worker has renamed and the main thread has noted the outcome.
struct shared_dir_fd {
  int fd = -1;
  ~shared_dir_fd() {
    if (fd >= 0) close(fd);
  }
};
std::shared_ptr<shared_dir_fd> last_walk_share;

// Keeps the first `count` levels of the walk, closing the others.
void keep_levels(size_t count) {
  if (last_walk.levels.size() <= count) return;
  last_walk_share.reset();  // of the walk's directory, which changes
  while (last_walk.levels.size() > count) {
    close(last_walk.levels.back().fd);
    last_walk.levels.pop_back();
  }
}

void forget_walk() { keep_levels(0); }

// Where a walk below a base ended: the last directory, open, and its listing when the
// walk could read it.
struct walk_end {
  int fd = -1;
  std::string host_dir;
  int drive = 2;
  listing_ptr listing;
};

// The keys of the directories on the way to the last component of `parts`: the base's
// full DOS path, then one component more each.
std::vector<std::string> walk_keys(const std::string& base_full, const std::vector<std::string>& parts) {
  std::vector<std::string> keys{base_full};
  for (size_t i = 0; i + 1 < parts.size(); ++i) keys.push_back(keys.back() + "\\" + parts[i]);
  return keys;
}

// Whether `key` is the last of walk_keys(base_full, parts), without making them.
bool is_walk_key(const std::string& key, const std::string& base_full, const std::vector<std::string>& parts) {
  if (key.compare(0, base_full.size(), base_full) != 0) return false;
  size_t at = base_full.size();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (at >= key.size() || key[at] != '\\' || key.compare(at + 1, parts[i].size(), parts[i]) != 0) return false;
    at += 1 + parts[i].size();
  }
  return at == key.size();
}

bool final_length_ok(const std::string& base_full, const std::vector<std::string>& parts) {
  size_t length = base_full.size() - (base_full.back() == '\\' ? 1 : 0);
  for (const std::string& part : parts) length += 1 + part.size();
  if (length <= static_cast<size_t>(dos_path_max)) return true;
  errno = ENAMETOOLONG;
  return false;
}

// Enters the directory `component` below the walk's last level without following a
// link, and keeps it as the new last level under `key`. `listing`: that level's,
// when it was just found current.
bool enter_level(const std::string& component, const std::string& key, const dir_listing* listing = nullptr) {
  const walked_level& from = last_walk.levels.back();
  const dir_entry* listed = listing ? dir_find_dos(*listing, component) : nullptr;
  std::string name = listing ? (listed ? listed->host : cp437_to_utf8(component)) : host_name_in(from.host_dir, component);
  const int next = openat(from.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0) {
    struct stat st {};
    if (errno != ELOOP && fstatat(from.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      errno = ELOOP;  // O_NOFOLLOW reports a link as ENOTDIR on some systems
    return false;
  }
  last_walk_share.reset();
  last_walk.levels.push_back(walked_level{key, next, host_join(from.host_dir, name)});
  return true;
}

// Walks the directory components below the base afresh, from its DOS path, keeping
// every level.
bool walk_components(const char* base_dir, const std::vector<std::string>& keys,
                     const std::vector<std::string>& parts) {
  forget_walk();
  resolved_path base;
  if (!resolve_dos_path(base_dir, base)) return false;
  if (!base.found || !base.is_dir) {
    errno = ENOENT;
    return false;
  }
  const int fd = open(base.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  last_walk.drive = base.drive;
  last_walk.generation = dir_cache_generation();
  last_walk.levels.push_back(walked_level{keys[0], fd, base.host});
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    if (!enter_level(parts[i], keys[i + 1])) {
      forget_walk();
      return false;
    }
  return true;
}

// A kept walk whose listing was just checked against the host serves this many more
// reserves in that directory with the listing as it stands (a check costs a stat of the
// path and a read of the host's reports): a name taken meanwhile is found by the
// worker's exclusive create and rename all the same.
constexpr unsigned unchecked_reserves = 31;

// The current listing of kept level `index` while it is still the directory its host
// path leads to; else nullptr.
listing_ptr level_holds(size_t index) {
  const walked_level& level = last_walk.levels[index];
  listing_ptr l = dir_listing_of(level.host_dir);
  struct stat st {};
  if (l && fstat(level.fd, &st) == 0 && l->stamp.dev == st.st_dev && l->stamp.ino == st.st_ino) return l;
  return nullptr;
}

// The last directory of `relative` below the base: the kept walk's when it still
// holds, else entered from the deepest kept directory on the way, else walked afresh
// (and kept). `reserving`: for dos_reserve_below, which may take the kept listing
// unchecked for a while.
bool walk_below(const char* base_dir, const std::vector<std::string>& parts, walk_end& out, bool reserving = false) {
  const std::string base_full = dos_full_path_kept(base_dir);  // the same base for every file of a run
  if (base_full.empty()) {
    walk_components(base_dir, {""}, parts);  // for its errno
    forget_walk();
    return false;
  }
  if (!final_length_ok(base_full, parts)) return false;
  std::vector<walked_level>& levels = last_walk.levels;
  const bool same_drives = last_walk.generation == dir_cache_generation();
  if (same_drives && levels.size() == parts.size() && is_walk_key(levels.back().key, base_full, parts)) {
    if (reserving && last_walk.unchecked_uses > 0) {
      listing_ptr l = dir_listing_as_kept(levels.back().host_dir);
      if (l && l->stamp.dev == last_walk.dev && l->stamp.ino == last_walk.ino) {
        --last_walk.unchecked_uses;
        out = walk_end{levels.back().fd, levels.back().host_dir, last_walk.drive, l};
        return true;
      }
    }
    listing_ptr l = dir_listing_of(levels.back().host_dir);
    if (l && l->stamp.dev == last_walk.dev && l->stamp.ino == last_walk.ino) {
      last_walk.unchecked_uses = unchecked_reserves;
      out = walk_end{levels.back().fd, levels.back().host_dir, last_walk.drive, l};
      return true;
    }
  }
  // The deepest kept level on the way, if it still holds.
  const std::vector<std::string> keys = walk_keys(base_full, parts);
  size_t shared = 0;
  if (same_drives)
    while (shared < levels.size() && shared < keys.size() && levels[shared].key == keys[shared]) ++shared;
  bool entered = false;
  listing_ptr held = shared > 0 ? level_holds(shared - 1) : nullptr;
  if (held) {
    keep_levels(shared);
    entered = true;
    for (size_t i = shared; i < keys.size() && entered; ++i)
      entered = enter_level(parts[i - 1], keys[i], i == shared ? held.get() : nullptr);
    if (!entered) {
      forget_walk();
      return false;
    }
  } else if (!walk_components(base_dir, keys, parts)) {
    return false;
  }
  struct stat st {};
  if (fstat(levels.back().fd, &st) != 0) {
    forget_walk();
    return false;
  }
  last_walk.dev = st.st_dev;
  last_walk.ino = st.st_ino;
  last_walk.unchecked_uses = unchecked_reserves;
  out = walk_end{levels.back().fd, levels.back().host_dir, last_walk.drive, dir_listing_of(levels.back().host_dir)};
  return true;
}

// The host name of the last component in the walked directory.
std::string final_host_name(const walk_end& at, const std::string& component, bool& listed) {
  listed = false;
  if (at.listing)
    if (const dir_entry* e = dir_find_dos(*at.listing, component)) {
      listed = true;
      return e->host;
    }
  return cp437_to_utf8(component);
}

// Creates a file that must not exist yet: O_EXCL never follows a link and makes a new
// regular file or fails with EEXIST.
int create_new_at(const walk_end& at, const std::string& name) {
  int fd = with_retry(at.drive, [&] {
    return openat(at.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (fd < 0) return -1;
  dir_note_added(at.host_dir, name, false);
  return new_handle(fd, at.drive);
}

// Walks to the directory that holds the last component of `relative` below `base_dir`
// (refusing links on the way) and gives the host name that component has or would get.
bool reach_final_component(const char* base_dir, const char* relative, walk_end& at,
                           std::string& name, bool& listed, bool reserving = false) {
  std::vector<std::string> parts;
  if (!relative_components(relative, parts)) return fail(EINVAL) == 0;
  if (!walk_below(base_dir, parts, at, reserving)) return false;
  name = final_host_name(at, parts.back(), listed);
  return true;
}

}  // namespace

int dos_create_below(const char* base_dir, const char* relative) {
  walk_end at;
  std::string name;
  bool existed = false;
  if (!reach_final_component(base_dir, relative, at, name, existed)) return -1;
  if (!existed) {
    int handle = create_new_at(at, name);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  struct stat st {};
  if (fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(ELOOP);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  }
  int fd = with_retry(at.drive, [&] {
    return openat(at.fd, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0666);
  });
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(EACCES);
  }
  // O_NONBLOCK stays: it only kept the open from waiting on a fifo, and a regular file's
  // reads and writes ignore it (two calls a file saved).
  if (!existed) dir_note_added(at.host_dir, name, false);
  return new_handle(fd, at.drive);
}

int dos_create_new_below(const char* base_dir, const char* relative, bool* existed) {
  if (existed) *existed = false;
  walk_end at;
  std::string name;
  bool listed = false;
  if (!reach_final_component(base_dir, relative, at, name, listed)) return -1;
  int handle = listed ? fail(EEXIST) : create_new_at(at, name);
  if (handle < 0 && errno == EEXIST && existed) *existed = true;
  return handle;
}

int dos_mkdir_below(const char* base_dir, const char* relative) {
  walk_end at;
  std::string name;
  bool listed = false;
  if (!reach_final_component(base_dir, relative, at, name, listed)) return -1;
  struct stat st {};
  if (fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(S_ISLNK(st.st_mode) ? ELOOP : EEXIST);
  if (with_retry(at.drive, [&] { return mkdirat(at.fd, name.c_str(), 0777); }) != 0) return -1;
  dir_note_added(at.host_dir, name, true);  // the walk stays: the next one enters the new directory from it
  dir_note_new_directory(host_join(at.host_dir, name));
  return 0;
}

// ---- Sharing files with other runs and other users.

static uint64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int dos_lock(int handle, int wait_ms) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  const uint64_t deadline = monotonic_ms() + static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 0);
  for (;;) {
    if (flock(f->fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || monotonic_ms() >= deadline) return -1;
    const timespec pause{0, 20 * 1000 * 1000};  // the holder is another run; look again soon
    nanosleep(&pause, nullptr);
  }
}

bool dos_same_file(int handle, const char* path) {
  open_file* f = file_of(handle);
  resolved_path r;
  if (!f || !resolve_dos_path(path, r)) return false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct stat b {};
  return identity_of(f, dev, ino) && stat(r.host.c_str(), &b) == 0 && dev == b.st_dev && ino == b.st_ino;
}

bool dos_same_found(int handle, const dos_find_data& found) {
  open_file* f = file_of(handle);
  dev_t dev = 0;
  ino_t ino = 0;
  return f && found.host_ino != 0 && identity_of(f, dev, ino) && static_cast<uint64_t>(dev) == found.host_dev &&
         static_cast<uint64_t>(ino) == found.host_ino;
}

bool dos_same_open_file(int first, int second) {
  open_file* f = file_of(first);
  open_file* g = file_of(second);
  dev_t a_dev = 0, b_dev = 0;
  ino_t a_ino = 0, b_ino = 0;
  return f && g && identity_of(f, a_dev, a_ino) && identity_of(g, b_dev, b_ino) && a_dev == b_dev && a_ino == b_ino;
}

int dos_rename_new(const char* from, const char* to) {
  resolved_path a, b;
  if (!rename_may_go(from, to, a, b)) return -1;
  int result = with_retry(a.drive, [&] {
    return static_cast<int>(renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE));
  });
  if (result != 0 && errno == EINVAL) {
    // A file system without the no-replace rename: a hard link fails as well when the
    // name is taken, and the temporary name then goes.
    result = with_retry(a.drive, [&] { return link(a.host.c_str(), b.host.c_str()); });
    if (result == 0) unlink(a.host.c_str());
  }
  if (result != 0) return -1;
  forget_walk();
  dir_note_removed(a.host_parent, a.host_name);
  dir_note_added(b.host_parent, b.host_name, false);
  return 0;
}

int dos_give_new_file_mode(int handle) {
  open_file* f = file_of(handle);
  if (!f) return -1;
  const mode_t mask = umask(0);
  umask(mask);
  return fchmod(f->fd, 0666 & ~mask) == 0 ? 0 : -1;
}

int dos_sync_dir(const char* dos_path) {
  resolved_path r;
  if (!resolve_dos_path(dos_path, r)) return -1;
  std::string dir = r.is_root ? r.host : r.host_parent;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = with_retry(r.drive, [&] { return fsync(fd); });
  close(fd);
  return result == 0 ? 0 : -1;
}

// ---- Temporary files.
namespace {
// Six characters of [0-9A-Z] from a generator seeded once from the kernel's random
// source (a system call per name cost extraction one per file): 2 billion names, so a
// collision with another run is retried, never shared.
uint64_t random_seed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(time(nullptr));
  return seed;
}

std::string temporary_stem() {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::atomic<uint64_t> state{random_seed()};
  // splitmix64: every call a different value of the sequence, whichever thread asks.
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string stem = "TQ";
  for (int i = 0; i < 6; ++i, z /= 36) stem += digits[z % 36];
  return stem;
}

// Creates a new temporary file named `prefix` + a fresh name, opened at `dir_fd`
// (AT_FDCWD with an absolute prefix) with `mode` (less the umask), and notes it in the
// listing of `host_dir`.
// `name` receives the bare name.
int make_temporary(int dir_fd, const std::string& prefix, const std::string& host_dir, int drive, mode_t mode,
                   std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_stem() + ".)1(";
    const std::string path = prefix + name;
    int fd = with_retry(drive, [&] {
      return openat(dir_fd, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    });
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    dir_note_added(host_dir, name, false);
    return new_handle(fd, drive);
  }
  return fail(EEXIST);
}
}  // namespace

int dos_create_temp(const char* near_path, char* temp_path) {
  resolved_path r;
  if (!resolve_dos_path(near_path, r)) return -1;
  if (r.is_root) return fail(EISDIR);
  std::string dos_dir = r.dos.substr(0, r.dos.size() - r.last.size());
  if (dos_dir.size() + 12 > 79) return fail(ENAMETOOLONG);  // every name is 8.3, 12 characters
  std::string name;
  const std::string prefix = r.host_parent + (r.host_parent.ends_with('/') ? "" : "/");
  const int handle = make_temporary(AT_FDCWD, prefix, r.host_parent, r.drive, 0600, name);
  if (handle >= 0) std::memcpy(temp_path, (dos_dir + name).c_str(), dos_dir.size() + name.size() + 1);
  return handle;
}

int dos_create_unnamed(const char* near_path) {
  resolved_path r;
  if (!resolve_dos_path(near_path, r)) return -1;
  if (r.is_root) return fail(EISDIR);
  const int fd = with_retry(r.drive, [&] { return open(r.host_parent.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) return new_handle(fd, r.drive);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  // A file system without unnamed files: a temporary file of its own, unlinked at once.
  char temp_path[80];
  const int handle = dos_create_temp(near_path, temp_path);
  if (handle < 0) return -1;
  if (dos_delete(temp_path) != 0) {
    dos_close(handle);
    return -1;
  }
  return handle;
}

int32_t dos_write_at(int handle, int64_t offset, const void* buffer, uint32_t count) {
  return transfer_at(handle, offset, count, true, [buffer](int fd, uint32_t done, uint32_t left, off_t at) {
    return pwrite(fd, static_cast<const char*>(buffer) + done, left, at);
  });
}

int64_t dos_copy_range(int from, int64_t offset, int64_t count, int to) {
  open_file* f = file_of(from);
  open_file* g = file_of(to);
  if (!f || !g || !leave_buffer(g)) return -1;
  if (offset < 0 || count < 0) return fail(EINVAL);
  int64_t done = 0;
  bool kernel_copy = !faults_armed;  // injected write faults go through dos_write
  while (kernel_copy && done < count) {
    loff_t at = static_cast<loff_t>(offset + done);
    const ssize_t n = copy_file_range(f->fd, &at, g->fd, nullptr, static_cast<size_t>(count - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Not between these files (another file system, an old kernel): read and write.
      if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
      if (n < 0) note_write_failure(g->fd);
      return done ? done : -1;
    }
    done += n;
  }
  if (done == count) return done;
  std::vector<uint8_t> piece(1u << 20);
  while (done < count) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count - done, static_cast<int64_t>(piece.size())));
    const int32_t got = dos_read_at(from, offset + done, piece.data(), want);
    if (got <= 0) return done ? done : -1;
    const int32_t put = dos_write(to, piece.data(), static_cast<uint32_t>(got));
    if (put > 0) done += put;
    if (put != got) return done ? done : -1;
  }
  return done;
}

int dos_duplicate(int handle) {
  open_file* f = file_of(handle);
  if (!f || !leave_buffer(f)) return -1;  // the copy shares the host position
  const int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int drive = f->drive;
  const bool known = f->id_known;
  const dev_t dev = f->dev;
  const ino_t ino = f->ino;
  const dos_file_stamp opened_stamp = f->opened_stamp;  // not when it was opened: no stamp check on a copy
  const time_t opened_mtime = f->opened_mtime;
  const int copy = new_handle(fd, drive);
  if (open_file* c = file_of(copy); c && known) {
    c->id_known = true;
    c->dev = dev;
    c->ino = ino;
    c->opened_stamp = opened_stamp;
    c->opened_mtime = opened_mtime;
  }
  return copy;
}

bool is_temporary_name(const char* dos_name) {
  if (std::strcmp(dos_name, "TAQ_1890.)1(") == 0) return true;
  size_t n = std::strlen(dos_name);
  if (n != 12 || std::strncmp(dos_name, "TQ", 2) != 0 || std::strcmp(dos_name + 8, ".)1(") != 0) return false;
  for (size_t i = 2; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(dos_name[i])) && !std::isupper(static_cast<unsigned char>(dos_name[i])))
      return false;
  return true;
}

// ---- Replacing a file below a directory through a temporary file.
namespace {

// What stands at `name` in the walked directory: 0 nothing, 1 a regular file this user
// may write (its stat in *st); else -1 with ELOOP (a link), EISDIR (a directory) or
// EACCES (a read-only file, a device, a fifo).
int replaceable_at(const walk_end& at, const std::string& name, struct stat* st) {
  if (fstatat(at.fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISLNK(st->st_mode)) return fail(ELOOP);
  if (S_ISDIR(st->st_mode)) return fail(EISDIR);
  if (!S_ISREG(st->st_mode) || faccessat(at.fd, name.c_str(), W_OK, AT_EACCESS) != 0) return fail(EACCES);
  return 1;
}

// The directory of `relative` below the base, and the host name of its last component.
bool reach_for_replace(const char* base_dir, const char* relative, walk_end& at, std::string& name) {
  bool listed = false;
  return reach_final_component(base_dir, relative, at, name, listed);
}

// The file taking the place of `old` gets its permission bits, and its owner and group
// where this user may give them (root; a group the user belongs to).
int take_over_mode(int fd, const struct stat& old) {
  struct stat own {};
  if (fstat(fd, &own) != 0) return -1;
  if ((old.st_uid != own.st_uid || old.st_gid != own.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fchown(fd, own.st_uid, old.st_gid) != 0)
    errno = 0;  // the new file stays the user's, as any new file would be
  return fchmod(fd, old.st_mode & 07777);
}

bool temp_name_ok(const char* temp_name) { return temp_name && is_temporary_name(temp_name); }

}  // namespace

struct dos_placement {
  std::shared_ptr<shared_dir_fd> dir;
  std::string host_dir;
  int drive = 2;
  std::string temp;  // host names in `dir`
  std::string name;
  timespec mtime{};
  bool ftime_set = false;
  bool expecting = false;   // the listing expects the changes (main thread)
  bool placed = false;      // renamed to `name` (set by the worker)
  bool removed = false;     // and removed again
  bool taken = false;       // the name was taken when the worker came to it (set by the worker)
  struct statx placed_as {};  // the file placed (an inode number is soon reused: its birth time too)
};

namespace {
// Walks to the directory of `relative` and looks at what stands at the target:
// replaceable_at's answer, or -1 when the walk failed.
int reach_and_look(const char* base_dir, const char* relative, walk_end& at, std::string& target) {
  if (!reach_for_replace(base_dir, relative, at, target)) return -1;
  struct stat st {};
  return replaceable_at(at, target, &st);
}
}  // namespace

int dos_create_temp_below(const char* base_dir, const char* relative, char* temp_name, int* there) {
  walk_end at;
  std::string target;
  const int found = reach_and_look(base_dir, relative, at, target);
  if (found < 0) return -1;
  if (there) *there = found;
  std::string name;
  const int handle = make_temporary(at.fd, "", at.host_dir, at.drive, 0666, name);
  if (handle >= 0) std::memcpy(temp_name, name.c_str(), name.size() + 1);
  return handle;
}

int dos_reserve_below(const char* base_dir, const char* relative, int* there, std::shared_ptr<dos_placement>* placement) {
  placement->reset();
  walk_end at;
  std::string target;
  bool listed = false;
  if (!reach_final_component(base_dir, relative, at, target, listed, true)) return -1;
  // The listing was found current a moment ago: a name it lacks is free, or was taken
  // since, which the worker's exclusive create and rename find out (the target's own
  // look here would wait on the directory's lock while workers create files in it).
  // Whatever it holds, or a link that leads nowhere, is looked at.
  int found = 0;
  if (!at.listing || listed || dir_find_host(*at.listing, target) ||
      std::binary_search(at.listing->broken_links.begin(), at.listing->broken_links.end(), target)) {
    struct stat st {};
    found = replaceable_at(at, target, &st);
  }
  if (found < 0) return -1;
  *there = found;
  // The shared descriptor below is the last walk's: never hand it out for another directory.
  if (found != 0 || at.fd != last_walk.fd()) return 0;
  if (!last_walk_share) {
    auto share = std::make_shared<shared_dir_fd>();
    share->fd = fcntl(at.fd, F_DUPFD_CLOEXEC, 0);
    if (share->fd < 0) return 0;
    last_walk_share = share;
  }
  auto p = std::make_shared<dos_placement>();
  p->dir = last_walk_share;
  p->host_dir = at.host_dir;
  p->drive = at.drive;
  p->temp = temporary_stem() + ".)1(";
  p->name = target;
  *placement = std::move(p);
  return 0;
}

const char* dos_placement_temp_name(const dos_placement& p) { return p.temp.c_str(); }

void dos_placement_set_ftime(dos_placement& p, uint16_t date, uint16_t time) {
  p.mtime = timespec{static_cast<time_t>(dos_unpack_time(date, time)), 0};
  p.ftime_set = true;
}

int dos_place_create(dos_placement& p) {
  if (!p.dir || p.dir->fd < 0) return -1;
  const int fd =
      openat(p.dir->fd, p.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  const int handle = new_handle(fd, p.drive);
  if (open_file* f = file_of(handle)) {
    f->mtime = p.mtime;
    f->ftime_set = p.ftime_set;  // put on the file by dos_close, after the last write
  }
  return handle;
}

void dos_placement_begin(dos_placement& p) {
  if (p.expecting) return;
  dir_expect_change(p.host_dir, p.temp);
  dir_expect_change(p.host_dir, p.name);
  p.expecting = true;
}

namespace {
constexpr unsigned identity_mask = STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;

// Whether two looks at files are of the same file: device, inode and size, and the
// birth time where the file system keeps one, else the modification time.
bool same_file(const struct statx& a, const struct statx& b) {
  if (a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor || a.stx_ino != b.stx_ino ||
      a.stx_size != b.stx_size)
    return false;
  const bool births = (a.stx_mask & STATX_BTIME) && (b.stx_mask & STATX_BTIME);
  const statx_timestamp& ta = births ? a.stx_btime : a.stx_mtime;
  const statx_timestamp& tb = births ? b.stx_btime : b.stx_mtime;
  return ta.tv_sec == tb.tv_sec && ta.tv_nsec == tb.tv_nsec;
}

// Removes the file placed, if the name still holds that very file.
void remove_placed(dos_placement& p) {
  struct statx now {};
  if (statx(p.dir->fd, p.name.c_str(), AT_SYMLINK_NOFOLLOW, identity_mask, &now) == 0 &&
      same_file(now, p.placed_as) && unlinkat(p.dir->fd, p.name.c_str(), 0) == 0)
    p.removed = true;
}
}  // namespace

namespace {
// The target's name was taken since the main thread looked: the entry is handed back
// whole, with nothing of ours left.
int give_back(dos_placement& p, int handle) {
  if (open_file* f = file_of(handle)) f->ftime_set = false;
  dos_close(handle);
  unlinkat(p.dir->fd, p.temp.c_str(), 0);
  p.taken = true;
  return 2;
}
}  // namespace

int dos_place_create_free(dos_placement& p) {
  const int handle = dos_place_create(p);
  if (handle < 0) return -1;
  struct stat st {};
  if (fstatat(p.dir->fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return -give_back(p, handle);
  return handle;
}

int dos_place(dos_placement& p, int handle, bool keep_if_taken) {
  open_file* f = file_of(handle);
  if (!f || !p.dir || p.dir->fd < 0) return 0;
  if (renameat2(p.dir->fd, p.temp.c_str(), p.dir->fd, p.name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST || keep_if_taken) return 0;
    return give_back(p, handle);
  }
  p.placed = true;
  // Its date goes on at the close: the file is looked at after that, through the handle.
  if (f->ftime_set) {
    const timespec times[2] = {{0, UTIME_OMIT}, f->mtime};
    futimens(f->fd, times);
    f->ftime_set = false;
  }
  if (statx(f->fd, "", AT_EMPTY_PATH, identity_mask, &p.placed_as) != 0) p.placed_as = {};
  if (dos_close(handle) == 0) return 1;
  remove_placed(p);
  return -1;
}

void dos_placement_end(dos_placement& p, bool read_reports) {
  if (!p.expecting) return;
  if (read_reports) dir_take_changes();  // the worker's changes are read while they are expected
  // Another program's file at the name passed as one of ours: the names are read again.
  if (p.taken) {
    dir_note_unsure(p.host_dir);
    last_walk.unchecked_uses = 0;
  }
  if (p.placed) {
    dir_note_removed(p.host_dir, p.temp);
    if (p.removed)
      dir_note_removed(p.host_dir, p.name);
    else
      dir_note_added(p.host_dir, p.name, false);
  }
  dir_expect_done(p.host_dir, p.temp);
  dir_expect_done(p.host_dir, p.name);
  p.expecting = false;
}

void dos_placement_undo(dos_placement& p) {
  if (p.placed && !p.removed) remove_placed(p);
  dos_placement_end(p);
}


int dos_commit_below(int handle, const char* base_dir, const char* relative, const char* temp_name) {
  open_file* f = file_of(handle);
  walk_end at;
  std::string name;
  struct stat st {};
  int there = -1;
  if (f && temp_name_ok(temp_name) && reach_for_replace(base_dir, relative, at, name))
    there = replaceable_at(at, name, &st);
  if (there == 1 && take_over_mode(f->fd, st) != 0) there = -1;
  const int saved = errno;
  const int closed = handle >= 0 ? dos_close(handle) : -1;  // the date set by dos_set_ftime goes on here
  if (there < 0) return fail(saved ? saved : EINVAL);
  if (closed != 0) return -1;
  if (faults_armed && fault_before_rename() && !critical_error_raised(at.drive, errno)) return -1;
  if (with_retry(at.drive, [&] { return renameat(at.fd, temp_name, at.fd, name.c_str()); }) != 0) return -1;
  dir_note_removed(at.host_dir, temp_name);
  if (there == 0) dir_note_added(at.host_dir, name, false);
  return 0;
}

int dos_discard_below(int handle, const char* base_dir, const char* relative, const char* temp_name) {
  if (handle >= 0) dos_close(handle);
  if (!temp_name_ok(temp_name)) return fail(EINVAL);
  walk_end at;
  std::string name;
  if (!reach_for_replace(base_dir, relative, at, name)) return -1;
  if (unlinkat(at.fd, temp_name, 0) != 0) return -1;
  dir_note_removed(at.host_dir, temp_name);
  return 0;
}

bool dos_is_link(const char* dos_path) {
  resolved_path r;
  if (!resolve_dos_path(dos_path, r) || r.is_root) return false;
  struct stat st {};
  return lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
