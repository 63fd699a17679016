// Opens archives, checks their headers and walks the chain of entries with running
// totals, progress and the abort poll; builds the archive view's items from the walk.
#include "archive/catalogue.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/dos_files.h"
#include "screen/boxes.h"

namespace {

// Callers may pass a buffer's own contents back (reopening the current archive).
void copy_text(char* to, const char* from, size_t size) {
  if (to == from) return;
  std::strncpy(to, from ? from : "", size - 1);
  to[size - 1] = '\0';
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// True when `name` begins with `prefix`, compared in capitals.
bool begins_with(const char* name, const char* prefix) {
  for (; *prefix; ++prefix, ++name)
    if (upper(*name) != upper(*prefix)) return false;
  return true;
}

// Names of the items already in the list being built, so every subdirectory is
// listed once. Kept in step with panel.entries as the shell appends to it.
struct view_seen {
  std::unordered_set<std::string> names;
  size_t indexed = 0;  // panel entries already in `names`

  static std::string key(const panel_entry& e) {
    return std::string(e.name, strnlen(e.name, sizeof e.name)) + '.' +
           std::string(e.ext, strnlen(e.ext, sizeof e.ext));
  }
  void clear() {
    names.clear();
    indexed = 0;
  }
  bool contains(const panel_entry& item) {
    if (panel.entries.size() < indexed) clear();  // the list was reloaded
    for (; indexed < panel.entries.size(); ++indexed) names.insert(key(panel.entries[indexed]));
    return names.count(key(item)) != 0;
  }
};
view_seen seen;

// The open archive's size, asked of the host once per walk rather than once an entry:
// nothing writes to the archive while its chain is walked.
struct size_memo {
  int handle = -1;  // archive_state.file it was taken for; -1: none
  int64_t size = 0;
};
size_memo archive_size_memo;

void forget_archive_size() { archive_size_memo = size_memo{}; }

int64_t archive_size() {
  if (archive_state.file < 0) return -1;
  if (archive_size_memo.handle != archive_state.file) {
    archive_size_memo.size = dos_file_size(archive_state.file);
    archive_size_memo.handle = archive_size_memo.size >= 0 ? archive_state.file : -1;
  }
  return archive_size_memo.size;
}

// Progress of a long counting walk: the " Please wait " box and its counter line.
void show_enlist_progress(uint32_t counter) {
  if (counter == wait_box_threshold)
    open_box(wait_box_x1, wait_box_y1, wait_box_x2, wait_box_y2, 0x7F, 0x7E, " Please wait ", wait_box_slot,
             false);
  if (counter >= wait_box_threshold && counter % 171 == 0) {
    char line[32];
    std::snprintf(line, sizeof line, "%5ld", static_cast<long>(static_cast<int32_t>(counter)));
    std::strncat(line, " files enlisted", sizeof line - std::strlen(line) - 1);
    put_centered(29, 54, 10, 0x70, line);
  }
}

// Whole percent and tenths of packed to unpacked size, in the 32-bit unsigned
// arithmetic the listing figures have always used (large sizes scaled down by 1000 first).
void fill_ratio(panel_entry& item, uint32_t packed, uint32_t size) {
  uint32_t p = packed, s = size;
  if (packed > 4000000u) {
    p = packed / 1000u;
    s = size / 1000u;
  }
  const uint32_t d = s ? s : 1u;
  item.ratio = static_cast<int8_t>(static_cast<uint8_t>(p * 100u / d));
  item.ratio_tenths = static_cast<uint8_t>(p * 1000u / d % 10u);
}

// Fills `item` from the component of `name` below the walk's directory. Returns false
// when the component is empty (a name that ends at the directory, or a doubled
// backslash), which would make a nameless item.
bool make_view_item(panel_entry& item, const char* name) {
  const char* component = name + std::strlen(walk_state.view_dir);
  const char* slash = std::strchr(component, '\\');
  const size_t length = slash ? static_cast<size_t>(slash - component) : std::strlen(component);
  if (length == 0) return false;
  const char* dot = static_cast<const char*>(std::memchr(component, '.', length));
  if (dot)
    set_entry_name(item, component, static_cast<size_t>(dot - component), dot + 1,
                   length - static_cast<size_t>(dot - component) - 1);
  else
    set_entry_name(item, component, length, "", 0);
  set_entry_kind(item, slash ? kind_directory : kind_file);
  set_entry_selected(item, false);
  std::memcpy(walk_state.view_previous, component, length);
  walk_state.view_previous[length] = '\0';
  if (slash) std::strcat(walk_state.view_previous, "\\");
  return true;
}

// True when the entry lies in the subdirectory the previous item stands for.
bool in_previous_directory(const char* name) {
  const char* component = name + std::strlen(walk_state.view_dir);
  const char* slash = std::strchr(component, '\\');
  if (!slash) return false;
  const size_t length = static_cast<size_t>(slash - component) + 1;
  if (std::strlen(walk_state.view_previous) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (upper(component[i]) != upper(walk_state.view_previous[i])) return false;
  return true;
}

}  // namespace

open_archive_state archive_state;
catalogue_walk walk_state;

void close_archive() {
  forget_archive_size();
  if (archive_state.file >= 0) dos_close(archive_state.file);
  archive_state.file = -1;
}

void catalogue_reset() {
  close_archive();
  archive_state = open_archive_state{};
  walk_state = catalogue_walk{};
  seen.clear();
}

int open_archive(const char* path, dos_open_mode mode) {
  close_archive();
  copy_text(archive_state.current_archive, path, sizeof archive_state.current_archive);
  archive_state.open_mode = mode;
  archive_state.file = dos_open(archive_state.current_archive, mode);
  if (archive_state.file < 0) return 0;
  char signature[4] = {};
  if (dos_read(archive_state.file, signature, 4) != 4) return 0;
  return std::memcmp(signature, archive_signature, 4) == 0 ? 1 : 0;
}

int open_archive(int32_t index) {
  char name[entry_file_name_size];
  return open_archive(entry_file_name(name, index, false));
}

int read_archive_header() {
  uint8_t bytes[archive_header_size];
  const int handle = archive_state.file;
  if (handle < 0 || dos_seek(handle, 0, seek_set) != 0) return 1;
  if (dos_read(handle, bytes, archive_header_size) != archive_header_size) return 1;
  archive_state.header = header_from_bytes(bytes);
  if (header_check_byte(archive_state.header) != bytes[10]) return 1;
  archive_state.commented = bytes[6];
  archive_state.version = bytes[4];
  archive_state.enciphered = bytes[5];
  archive_state.volume_index = bytes[8];
  archive_state.locked = static_cast<uint8_t>(bytes[9] - lock_byte_unlocked);
  if (archive_state.update_in_progress) {
    if (archive_state.volume_index != 0) {
      error_box("Volume Information", "Cannot Be MODIFIED");
      return 1;
    }
    if (archive_state.enciphered || archive_state.update_password_set) {
      error_box("Can not UPDATE PROTECTED archives",
                                "or non protected with new password");
      return 1;
    }
  }
  return 0;
}

int begin_walk(bool counting) {
  forget_archive_size();
  walk_state.next_offset = 0;
  walk_state.overran = false;
  walk_state.continuation = continuation_whole;
  if (counting) walk_state.entry_counter = 1;
  walk_state.total_unpacked = 0;
  walk_state.total_packed = 0;
  if (read_archive_header() != 0) {
    close_archive();
    return -1;
  }
  return 0;
}

int read_entry(char* name) {
  uint8_t bytes[entry_header_size] = {};
  std::memset(name, 0, 4);
  walk_state.entry = entry_header{};
  walk_state.entry.flags = 0;  // nothing valid read yet
  const int handle = archive_state.file;
  if (handle < 0 || dos_read(handle, bytes, entry_header_size) != entry_header_size) return 1;
  const entry_header e = entry_from_bytes(bytes);
  walk_state.entry = e;
  if (!entry_kind_ok(e)) return 1;
  if (entry_check_byte(e) != bytes[3]) return 1;
  const uint32_t n = e.name_length;
  // The name buffers hold 79 characters; a name of none, or an entry too short to
  // hold its own header and name, would stall or corrupt the walk.
  if (n == 0 || n >= catalogue_name_size) return 1;
  if (e.entry_length < entry_header_size + n) return 1;
  if (dos_read(handle, name, n) != static_cast<int32_t>(n)) return 1;
  name[n] = '\0';
  walk_state.continuation = entry_continuation(e);
  return 0;
}

void step_next_offset(uint32_t entry_length) {
  uint64_t next = static_cast<uint64_t>(walk_state.next_offset) + entry_length;
  const int64_t size = archive_state.file >= 0 ? archive_size() : 0;
  const uint64_t end = size > archive_header_size ? static_cast<uint64_t>(size) - archive_header_size : 0;
  // Past the end the next read fails and the walk ends; clamping keeps the 32-bit
  // offset from wrapping back into the file.
  if (next > end) {
    walk_state.overran = true;
    next = end > walk_state.next_offset ? end : walk_state.next_offset + 1;
  }
  if (next > 0xFFFFFFFFu) next = 0xFFFFFFFFu;
  walk_state.next_offset = static_cast<uint32_t>(next);
}

int seek_next_entry() {
  const int handle = archive_state.file;
  if (handle < 0) return 1;
  const uint64_t target = static_cast<uint64_t>(walk_state.next_offset) + archive_header_size;
  if (target > 0x7FFFFFFFu) return 1;
  return dos_seek(handle, static_cast<int32_t>(target), seek_set) < 0 ? 1 : 0;
}

bool chain_reached_end() {
  if (archive_state.file < 0) return false;
  // A split entry that goes on in the next volume is its file's last entry, and the
  // 1212 in the length of a middle part is no offset.
  const uint8_t split = walk_state.continuation;
  if (split == continuation_first || split == continuation_middle) return true;
  const int64_t size = archive_size();
  return !walk_state.overran && static_cast<int64_t>(walk_state.next_offset) + archive_header_size == size;
}

const char* chain_damage_reason() {
  return walk_state.overran ? "an entry runs past the end of the file"
                            : "the bytes after the last entry read are not an entry";
}

int enlist_entry(panel_entry& item, char* name, bool advance) {
  char area[catalogue_name_size] = {};
  const int32_t position = archive_state.file >= 0 ? dos_tell(archive_state.file) : -1;
  walk_state.entry_position = static_cast<uint32_t>(position);
  if (position < 0 || read_entry(area) != 0) return -1;
  std::memcpy(name, area, catalogue_name_size);
  std::memcpy(walk_state.name, area, catalogue_name_size);
  if (abort_query("Abort EnListing ?", false) == 1) {
    walk_state.abort_state = 1;
    return -1;
  }
  const entry_header& e = walk_state.entry;
  item.flags = static_cast<uint8_t>(walk_state.continuation << 4);
  item.date = e.date;
  item.size = e.unpacked_size;
  item.extra = walk_state.entry_position;
  walk_state.total_unpacked += e.unpacked_size;
  const uint32_t packed = e.entry_length - e.name_length - entry_header_size;
  walk_state.total_packed += packed;
  fill_ratio(item, packed, e.unpacked_size);
  step_next_offset(e.entry_length);
  if (advance) {
    if (seek_next_entry() != 0) return -1;
    ++walk_state.entry_counter;
    show_enlist_progress(walk_state.entry_counter);
  }
  return 0;
}

int first_view_item(panel_entry& item, const char* directory) {
  copy_text(walk_state.view_dir, directory, sizeof walk_state.view_dir);
  walk_state.view_previous[0] = '\0';
  seen.clear();
  if (begin_walk(true) != 0) return -1;
  item = panel_entry{};  // archive rows carry no time
  char name[catalogue_name_size];
  while (enlist_entry(item, name, true) == 0)
    if (begins_with(name, walk_state.view_dir) && make_view_item(item, name)) return 0;
  return -1;
}

int next_view_item(panel_entry& item) {
  item = panel_entry{};
  char name[catalogue_name_size];
  while (enlist_entry(item, name, true) == 0) {
    if (!begins_with(name, walk_state.view_dir) || in_previous_directory(name)) continue;
    // A repeat of an item already listed is dropped; it still becomes the previous
    // item, so the rest of its directory's run is skipped cheaply.
    if (make_view_item(item, name) && !seen.contains(item)) return 0;
  }
  return -1;
}

char* shorten_path(char* text, int width, int style) {
  const int length = static_cast<int>(std::strlen(text));
  if (width <= 0 || length < width) return text;
  if (width < 6) {  // too narrow for the marker: keep the first characters
    text[width] = '\0';
    return text;
  }
  const char* marker = style == 0 ? ":\\..." : "\\....";
  std::memmove(text + 6, text + length - (width - 6), static_cast<size_t>(width - 6));
  std::memcpy(text + 1, marker, 5);
  text[width] = '\0';
  return text;
}
