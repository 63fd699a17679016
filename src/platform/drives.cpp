// The emulated machine's drives and current directories, and the mapping between DOS
// paths and host paths (command-line arguments included).
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/dir_cache.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"

namespace {

// Keeps a table of 26 drive slots, each with a host directory and a current directory, and turns
// DOS paths into host paths and back. The table is filled by platform_init, which ensure_platform
// runs on first use. split_dos_path_full folds a typed path into upper-case components by text
// alone; resolve_dos_path then walks them through the directory listings to find the host names,
// and dos_chdir stores them only when that walk ends at a directory. translate_argument does its
// own walk for command-line arguments, tracking the DOS directory reached and its host path
// together.
constexpr int drive_count = 26;
constexpr int drive_c = 2;

struct drive_state {
  bool mapped = false;
  std::string host_root;             // "/" for C:, else a directory without trailing slash
  std::vector<std::string> cwd;      // current directory: DOS components below the root
};

struct platform_state {
  bool ready = false;
  drive_state drives[drive_count];
  int current = drive_c;
};
platform_state platform;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Clearing bit 0x20 folds lower case to upper, so 'c' (0x63) becomes 'C' (0x43) and gives 2. The
// result means something only for a letter, which the callers test first.
int drive_of_letter(char c) { return (c & ~0x20) - 'A'; }
char letter_of_drive(int drive) { return static_cast<char>('A' + drive); }

bool has_drive_prefix(const std::string& s) { return s.size() >= 2 && is_letter(s[0]) && s[1] == ':'; }

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string full_text(int drive, const std::vector<std::string>& components) {
  return std::string(1, letter_of_drive(drive)) + ":\\" + join(components, '\\');
}

bool all_dots(const std::string& s) { return s.find_first_not_of('.') == std::string::npos; }

bool fail(int error) {
  errno = error;
  return false;
}

// Lexical host path: absolute, no ".", "..", empty components or trailing slash.
std::vector<std::string> host_components(const std::string& host_path) {
  std::string path = host_path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root stays at the root, while split_dos_path_full refuses it. Symbolic links
      // are not followed here: "/a/link/.." becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// The DOS name of one host entry of a directory: its listed name or alias, or, in a
// directory that cannot be listed, its own name when that is a valid 8.3 name.
bool dos_name_in(const std::string& host_dir, const std::string& host_name, std::string& dos) {
  if (listing_ptr listing = dir_listing_of(host_dir)) {
    if (const dir_entry* e = dir_find_host(*listing, host_name)) {
      dos = e->dos;
      return true;
    }
  }
  // Also reached when the listing has no entry of that name. A name that would need an alias then
  // has no DOS name, and the caller gets false.
  return host_name_as_dos(host_name, dos);
}

// DOS components of a host path on drive C:, however long; false when a component has
// no DOS name.
bool dos_components_of_host(const std::string& host_path, std::vector<std::string>& out) {
  std::string dir = "/";
  out.clear();
  for (const std::string& name : host_components(host_path)) {
    std::string dos;
    if (!dos_name_in(dir, name, dos)) return false;
    out.push_back(dos);
    dir = host_join(dir, name);
  }
  return true;
}

void warn_drive_setting(const std::string& item) {
  std::fprintf(stderr, "taq: TAQ_DRIVES: ignoring \"%s\" (write a drive letter, \"=\" and an absolute directory)\n",
               item.c_str());
}

// TAQ_DRIVES="A=/mnt/floppy;D=/srv/data"; C: is always the host root.
void map_drives_from_environment() {
  const char* setting = std::getenv("TAQ_DRIVES");
  if (!setting) return;
  std::string text = setting;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    // The length test comes first so that item[2] exists. "C=/x" is turned away too, which keeps
    // C: the host root that dos_path_of_host counts on.
    if (item.size() < 3 || !is_letter(item[0]) || item[1] != '=' || item[2] != '/' ||
        drive_of_letter(item[0]) == drive_c) {
      warn_drive_setting(item);
      continue;
    }
    std::string root = item.substr(2);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    drive_state& d = platform.drives[drive_of_letter(item[0])];
    d.mapped = true;
    d.host_root = root;
    d.cwd.clear();
  }
}

// Range check and table lookup in one: a number outside 0-25 or an unmapped drive gives nullptr,
// so callers may pass any number, -1 included.
const drive_state* mapped_drive(int drive) {
  if (drive < 0 || drive >= drive_count || !platform.drives[drive].mapped) return nullptr;
  return &platform.drives[drive];
}

// True when a host path exists; is_dir tells its kind.
bool host_exists(const std::string& host, bool& is_dir) {
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return false;
  is_dir = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

void ensure_platform() {
  if (!platform.ready) platform_init();
}

void platform_init() {
  platform = platform_state{};
  platform.ready = true;
  dir_cache_clear();
  drive_state& c = platform.drives[drive_c];
  c.mapped = true;
  c.host_root = "/";
  map_drives_from_environment();
  char cwd[PATH_MAX];
  std::vector<std::string> components;
  // When a part of the host cwd has no DOS name, C: starts at its root. The length is not limited
  // here, so a deep cwd can be stored that dos_get_curdir then refuses.
  if (getcwd(cwd, sizeof cwd) && dos_components_of_host(cwd, components)) c.cwd = components;
  platform.current = drive_c;
}

void platform_forget_directories() { dir_cache_clear(); }

const std::string& drive_host_root(int drive) {
  static const std::string none;
  const drive_state* d = mapped_drive(drive);
  return d ? d->host_root : none;
}

int dos_get_drive() {
  ensure_platform();
  return platform.current;
}

int dos_set_drive(int drive) {
  ensure_platform();
  if (!mapped_drive(drive)) return -1;
  platform.current = drive;
  return 0;
}

bool dos_drive_mapped(int drive) {
  ensure_platform();
  return mapped_drive(drive) != nullptr;
}

bool dos_drive_is_floppy(int drive) { return drive == 0 || drive == 1; }

int dos_get_curdir(int drive_plus_one, char* out) {
  ensure_platform();
  out[0] = '\0';
  const drive_state* d = mapped_drive(drive_plus_one == 0 ? platform.current : drive_plus_one - 1);
  if (!d) return -1;
  std::string dir = join(d->cwd, '\\');
  // With "X:\" counted, at most 76 characters pass, so text and terminator take 77 of the 80
  // bytes. A longer one returns -1 with `out` already an empty string.
  if (dir.size() + 3 > static_cast<size_t>(dos_path_max)) return -1;  // "X:\" and the rest
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return 0;
}

std::string dos_current_dir_slash() {
  ensure_platform();
  const drive_state& d = platform.drives[platform.current];
  std::string text = full_text(platform.current, d.cwd);
  if (!d.cwd.empty()) text += '\\';
  return text;
}

bool split_dos_path_full(const char* path, dos_path_split& out) {
  ensure_platform();
  std::string text = path ? path : "";
  size_t pos = 0;
  out = dos_path_split{};
  out.drive = platform.current;
  if (has_drive_prefix(text)) {
    out.drive = drive_of_letter(text[0]);
    pos = 2;
  }
  const drive_state* d = mapped_drive(out.drive);
  if (!d) return fail(ENOENT);
  if (text.empty()) return fail(ENOENT);
  // Without a separator after the drive, the path starts at that drive's own current directory:
  // with D: at \BAR, "D:FOO" gives D:\BAR\FOO, and "D:" alone gives D:\BAR.
  if (pos >= text.size() || (text[pos] != '\\' && text[pos] != '/')) out.components = d->cwd;
  size_t start = pos;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.components.empty()) return fail(EINVAL);
      out.components.pop_back();
      continue;
    }
    if (all_dots(part)) return fail(EINVAL);
    // The cast matters where char is signed: code page 437 letters from 0x80 up would otherwise be
    // negative and count as control characters.
    for (char c : part)
      if (static_cast<uint8_t>(c) < 0x20) return fail(EINVAL);
    out.components.push_back(cp437_upper(part));
  }
  // Measured after folding and with the drive added, so a long path full of ".." may still pass;
  // exactly 79 characters is accepted.
  if (join_dos_path(out).size() > static_cast<size_t>(dos_path_max)) return fail(ENAMETOOLONG);
  return true;
}

std::string join_dos_path(const dos_path_split& split) { return full_text(split.drive, split.components); }

bool resolve_dos_path(const char* path, resolved_path& out) {
  dos_path_split split;
  out = resolved_path{};
  if (!split_dos_path_full(path, split)) return false;
  out.drive = split.drive;
  out.dos = join_dos_path(split);
  out.host = drive_host_root(split.drive);
  out.is_root = split.components.empty();
  // A root has no components, so the loop is skipped and it counts as a found directory. Inside
  // the loop these two flags describe the component before, and lookups stop once one is missing
  // or is a file.
  out.found = true;
  out.is_dir = true;
  for (const std::string& component : split.components) {
    std::string name = cp437_to_utf8(component);
    bool found = false, is_dir = false;
    if (out.found && out.is_dir) {
      if (listing_ptr listing = dir_listing_of(out.host)) {
        if (const dir_entry* e = dir_find_dos(*listing, component)) {
          name = e->host;
          found = true;
          is_dir = e->is_dir;
        }
      } else {
        // A directory that may be passed through but not read: names as they are.
        found = host_exists(host_join(out.host, name), is_dir);
      }
    }
    // Overwritten at each step, so after the loop these fields describe the last component. For
    // C:\DATA\NEW.TXT with only "data" present, host ends as /data/NEW.TXT, host_parent as /data,
    // and found is false, yet the call returns true.
    out.host_parent = out.host;
    out.host = host_join(out.host, name);
    out.host_name = name;
    out.last = component;
    out.found = found;
    out.is_dir = found && is_dir;
  }
  return true;
}

// Changes only the stored directory of the path's drive: neither the current drive nor the host
// process's own cwd moves.
int dos_chdir(const char* path) {
  resolved_path r;
  if (!resolve_dos_path(path, r)) return -1;
  if (!r.found || !r.is_dir) {
    errno = r.found ? ENOTDIR : ENOENT;
    return -1;
  }
  dos_path_split split;
  split_dos_path_full(path, split);
  platform.drives[r.drive].cwd = split.components;
  return 0;
}

uint32_t dos_free_space(int drive) {
  ensure_platform();
  const drive_state* d = mapped_drive(drive);
  struct statvfs vfs {};
  if (!d || statvfs(d->host_root.c_str(), &vfs) != 0) return 0;
  // Multiplied in 64 bits so the cap sees the true size: 1,000,000 blocks of 4096 bytes are
  // 4,096,000,000 and come back as 2,147,483,647.
  uint64_t bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(bytes);
}

std::string dos_full_path(const char* path) {
  dos_path_split split;
  return split_dos_path_full(path, split) ? join_dos_path(split) : std::string();
}

std::string dos_full_path_kept(const char* path) {
  static std::unordered_map<std::string, std::string> kept;
  static unsigned generation = 0;
  const std::string text = path ? path : "";
  // A path without both drive and root depends on the current drive or directory, so a kept answer
  // could go stale.
  const bool rooted = has_drive_prefix(text) && text.size() > 2 && (text[2] == '\\' || text[2] == '/');
  if (!rooted) return dos_full_path(path);
  // The limit is tested before the insert, so up to 17 answers are held and the next rooted call
  // empties the map. Keys are the text as typed: "c:\x" and "C:\X" take two places.
  if (generation != dir_cache_generation() || kept.size() > 16) {
    kept.clear();
    generation = dir_cache_generation();
  }
  if (const auto it = kept.find(text); it != kept.end()) return it->second;
  std::string full = dos_full_path(path);
  if (!full.empty()) kept.emplace(text, full);  // a failure is asked again, for its errno
  return full;
}

std::string host_path_of(const char* dos_path) {
  resolved_path r;
  return resolve_dos_path(dos_path, r) ? r.host : std::string();
}

std::string dos_path_of_host(const std::string& host_path) {
  ensure_platform();
  bool is_dir = false;
  std::vector<std::string> components;
  if (!host_exists(host_path, is_dir) || !dos_components_of_host(host_path, components)) return {};
  // The answer is on C: even for files under another mapped drive, because C: covers the whole
  // host tree.
  std::string text = full_text(drive_c, components);
  return text.size() > static_cast<size_t>(dos_path_max) ? std::string() : text;
}

// ---- Command-line arguments.

namespace {

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Where the walk of an argument stands: the DOS directory reached and, while it
// exists, its host path.
struct argument_walk {
  int drive = drive_c;
  std::vector<std::string> dos;
  bool exists = true;
  std::string host;
};

// Rebuilds the host side from the DOS components. translate_argument needs it at the start and
// after each "..", where the DOS directory is shortened but the host path is not.
void locate(argument_walk& w) {
  resolved_path r;
  std::string text = full_text(w.drive, w.dos);
  w.exists = resolve_dos_path(text.c_str(), r) && r.found && r.is_dir;
  w.host = r.host;
}

// The DOS name of an existing entry typed as its host name, or as its DOS name.
const dir_entry* typed_entry(const dir_listing& listing, const std::string& typed) {
  // The host name is tried first, so an entry's real name wins over another entry's alias of the
  // same spelling.
  if (const dir_entry* e = dir_find_host(listing, typed)) return e;
  std::string dos;
  return utf8_to_cp437(typed, dos) ? dir_find_dos(listing, cp437_upper(dos)) : nullptr;
}

bool new_name(const std::string& typed, bool last, std::string& dos) {
  std::string converted;
  if (!utf8_to_cp437(typed, converted)) return false;
  converted = cp437_upper(converted);
  // The last component may be a DOS mask with an empty extension: "*." and "NAME."
  // name the files without an extension.
  const bool empty_extension = last && converted.size() > 1 && converted.back() == '.' &&
                               converted.find('.') == converted.size() - 1;
  if (!dos_name_valid(empty_extension ? converted.substr(0, converted.size() - 1) : converted, last))
    return false;
  dos = converted;
  return true;
}

}  // namespace

bool translate_argument(const std::string& arg, std::string& dos, std::string& error) {
  ensure_platform();
  std::string text = arg;
  for (char& c : text)
    if (c == '/') c = '\\';
  dos.clear();
  error.clear();
  if (text.empty()) return true;
  argument_walk w;
  w.drive = platform.current;
  std::string prefix;
  size_t pos = 0;
  if (has_drive_prefix(text)) {
    w.drive = drive_of_letter(text[0]);
    prefix = std::string(1, static_cast<char>(text[0] & ~0x20)) + ":";
    pos = 2;
    if (!mapped_drive(w.drive)) {
      error = "drive " + prefix + " is not mapped (TAQ_DRIVES adds drives)";
      return false;
    }
  }
  bool absolute = pos < text.size() && text[pos] == '\\';
  if (absolute && prefix.empty()) {
    w.drive = drive_c;
    prefix = "C:";
  }
  if (!absolute) w.dos = platform.drives[w.drive].cwd;
  locate(w);
  std::vector<std::string> parts;
  bool climbed = false;  // a ".." makes the result a full path, folded
  size_t start = pos;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string typed = text.substr(start, end - start);
    // A trailing separator makes the empty text behind it the last part, so in "*.TXT/" the mask
    // is not last and new_name refuses its wildcard.
    bool last = end == text.size();
    start = end + 1;
    if (typed.empty() || typed == ".") continue;
    if (typed == "..") {
      if (w.dos.empty()) {
        error = "\"" + arg + "\" climbs above the root of its drive";
        return false;
      }
      climbed = true;
      w.dos.pop_back();
      locate(w);
      continue;
    }
    std::string name;
    // A mask in the last part is not looked up, so a host file really named "*.txt" cannot replace
    // it with its alias.
    listing_ptr listing = w.exists && !(last && has_wildcard(typed)) ? dir_listing_of(w.host) : nullptr;
    const dir_entry* e = listing ? typed_entry(*listing, typed) : nullptr;
    if (e) {
      name = e->dos;
      w.host = host_join(w.host, e->host);
      w.exists = e->is_dir;
    } else if (new_name(typed, last, name)) {
      bool is_dir = false;
      w.host = host_join(w.host, typed);
      // With a listing at hand, a name not in it does not exist. Only when the directory could not
      // be listed is the host asked directly, so the walk can pass through it.
      w.exists = w.exists && !listing && host_exists(w.host, is_dir) && is_dir;
    } else {
      error = "\"" + typed + "\" in \"" + arg + "\" " + (w.exists ? "does not exist and " : "") +
              "is not a valid DOS name (at most 8 characters, a dot and 3 more" +
              (last ? ", * and ? allowed)" : ")");
      return false;
    }
    parts.push_back(name);
    w.dos.push_back(name);
  }
  bool trailing = text.size() > pos && text.back() == '\\';
  // The collected parts cannot undo a "..", so the folded full path is given instead: from C:\A\B,
  // "../X" becomes C:\A\X.
  if (climbed) {
    dos = full_text(w.drive, w.dos);
    if (trailing && !w.dos.empty()) dos += '\\';
  } else {
    // By example: "/" gives "C:\" with no second backslash, "." gives ".", "./" gives ".\" and
    // "D:" gives "D:.".
    dos = prefix + (absolute ? "\\" : "") + join(parts, '\\');
    if (trailing && !parts.empty()) dos += '\\';
    if (dos.empty() || dos == prefix) dos += trailing ? ".\\" : ".";  // "." is the current directory
  }
  // The whole path counts, current directory included, even when the result is a short relative
  // name.
  if (full_text(w.drive, w.dos).size() > static_cast<size_t>(dos_path_max)) {
    error = "\"" + arg + "\" is longer than 79 characters as a DOS path";
    dos.clear();
    return false;
  }
  return true;
}
