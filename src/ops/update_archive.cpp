// Rewrites an existing archive into a temporary file beside it, copying or replacing each
// entry, and puts the result in the archive's place with one rename.
#include "ops/update_archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/engine_link.h"
#include "ops/pack_ahead.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "screen/boxes.h"

replaced_name_set replaced_names;
update_record update;

namespace {

constexpr uint32_t copy_buffer_size = 16310;  // allocated for the update
constexpr uint32_t copy_piece = 16300;        // bytes moved per read
constexpr uint32_t longest_name = 255;        // entry names are at most 79; longer ones are cut

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// `name` in capitals into `out` (longest_name + 1 bytes); returns its length.
uint32_t to_capitals(const char* name, char* out) {
  uint32_t n = 0;
  for (; name[n] && n < longest_name; ++n) out[n] = upper(name[n]);
  out[n] = '\0';
  return n;
}

// ---- The replaced-name set.

uint32_t slot_start(uint32_t crc, uint32_t slot_count) {
  uint32_t h = crc * 0x9E3779B1u;  // CRC-32 bits of similar names differ little in the low bits
  h ^= h >> 15;
  return h & (slot_count - 1);
}

bool same_name(const replaced_name_set& set, const replaced_name& r, const char* name, uint32_t length) {
  return r.length == length && std::memcmp(set.text.get() + r.offset, name, length) == 0;
}

// Index into set.names of the upper-case `name`, or -1.
int64_t find_name(const replaced_name_set& set, const char* name, uint32_t length, uint32_t crc) {
  if (set.slot_count == 0) return -1;
  const uint32_t mask = set.slot_count - 1;
  for (uint32_t i = slot_start(crc, set.slot_count);; i = (i + 1) & mask) {
    const uint32_t slot = set.slots[i];
    if (slot == 0) return -1;
    const replaced_name& r = set.names[slot - 1];
    if (r.crc == crc && same_name(set, r, name, length)) return slot - 1;
  }
}

template <typename T>
bool grow(std::unique_ptr<T[]>& array, uint32_t used, uint32_t& capacity, uint32_t needed) {
  if (needed <= capacity) return true;
  uint32_t bigger = capacity ? capacity : 64;
  while (bigger < needed) bigger *= 2;
  std::unique_ptr<T[]> fresh(new (std::nothrow) T[bigger]);
  if (!fresh) return false;
  std::copy(array.get(), array.get() + used, fresh.get());
  array = std::move(fresh);
  capacity = bigger;
  return true;
}

// Keeps the table at most half full, so probes stay short.
bool grow_slots(replaced_name_set& set, uint32_t count) {
  if (static_cast<uint64_t>(count) * 2 <= set.slot_count) return true;
  const uint32_t bigger = set.slot_count ? set.slot_count * 2 : 128;
  std::unique_ptr<uint32_t[]> fresh(new (std::nothrow) uint32_t[bigger]());
  if (!fresh) return false;
  for (uint32_t n = 0; n < set.count; ++n) {
    uint32_t i = slot_start(set.names[n].crc, bigger);
    while (fresh[i] != 0) i = (i + 1) & (bigger - 1);
    fresh[i] = n + 1;
  }
  set.slots = std::move(fresh);
  set.slot_count = bigger;
  return true;
}

// ---- Which archive entries the panel chooses.

// The chosen panel entries' texts (NAME.EXT, a backslash added for a directory, in
// capitals), sorted, so that an entry name is looked up by its prefixes instead of by
// visiting the whole panel for every entry.
struct chosen_text {
  std::string text;
  int32_t index;
  bool operator<(const chosen_text& o) const { return text < o.text || (text == o.text && index < o.index); }
};
struct chosen_index {
  std::vector<chosen_text> texts;
  size_t longest = 0;      // length of the longest text
  bool by_cursor = false;  // nothing was selected: the cursor entry alone is chosen
};

chosen_index build_chosen_index(int32_t last_index) {
  chosen_index index;
  index.by_cursor = panel.selected_count == 0;
  for (int32_t i = 0; i <= last_index && i < panel_count(); ++i) {
    const panel_entry& e = panel.entries[static_cast<size_t>(i)];
    const bool considered = index.by_cursor ? i == panel.cursor_index : entry_selected(e);
    if (!considered || entry_is_parent(e)) continue;
    char text[entry_file_name_size];
    entry_file_name(text, e, entry_is_directory(e));
    std::string capitals(text);
    for (char& c : capitals) c = upper(c);
    index.longest = std::max(index.longest, capitals.size());
    index.texts.push_back({std::move(capitals), i});
  }
  std::sort(index.texts.begin(), index.texts.end());
  return index;
}

// The index of the running rewrite; nullptr outside it.
chosen_index* active_index = nullptr;

// The command line's file argument: directory D, masks N and E.
bool fits_file_argument(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  const char* file = slash ? slash + 1 : name;
  const std::string dir(name, static_cast<size_t>(file - name));
  const char* dot = std::strrchr(file, '.');
  const std::string base = dot ? std::string(file, static_cast<size_t>(dot - file)) : file;
  const std::string ext = dot ? dot + 1 : "";
  std::string d = file_spec.dir_filter;
  for (char& c : d) c = upper(c);
  if (file_spec.name_mask[0] == '*' && file_spec.ext_mask[0] == '*') return dir.compare(0, d.size(), d) == 0;
  return dir == d && mask_part_matches(file_spec.name_mask, base.c_str()) &&
         mask_part_matches(file_spec.ext_mask, ext.c_str());
}

bool chosen_by(chosen_index& index, const char* name) {
  char capitals[longest_name + 1];
  const uint32_t length = to_capitals(name, capitals);
  bool matched = false;
  std::vector<int32_t> same_file;  // chosen files whose NAME.EXT is the whole name
  const size_t longest = std::min<size_t>(index.longest, length);
  for (size_t n = 1; n <= longest; ++n) {
    const chosen_text probe{std::string(capitals, n), -1};
    for (auto it = std::lower_bound(index.texts.begin(), index.texts.end(), probe);
         it != index.texts.end() && it->text == probe.text; ++it) {
      panel_entry& e = panel.entries[static_cast<size_t>(it->index)];
      if (!index.by_cursor && !entry_selected(e)) continue;  // its mark went with an earlier entry
      matched = true;
      if (!entry_is_directory(e) && n == length) same_file.push_back(it->index);
    }
  }
  if (!matched) return false;
  if (settings.command_line_mode && !fits_file_argument(capitals)) return false;
  for (int32_t i : same_file) set_entry_selected(panel.entries[static_cast<size_t>(i)], false);
  return true;
}

// ---- The copy-and-replace pass.

const char* const write_failed =
    "the temporary file could not be written (disk full?); the archive is unchanged";

// Gives up: the temporary file goes, the old archive stays as it was; whatever of the
// pass was still ahead on the workers is dropped.
int fail(const char* reason, const char* line1 = nullptr, const char* line2 = nullptr) {
  progress.replacing = false;  // a replacement dropped with the steps ahead never ends itself
  pack_ahead_end();
  if (line1) error_box(line1, line2);
  note_failure(reason);
  close_archive();
  replace_abandon(update.temporary);
  update.deferred_moves.clear();
  update.phase = update_failed;
  update.reason = reason;
  archive_state.update_in_progress = false;
  return 1;
}

bool failed() { return update.phase == update_failed; }

// The pass cannot go on: it failed, or a stop or fault ended the files ahead.
bool pass_ended() { return failed() || pack_ahead_ended(); }

// Carries the entry last read over unchanged, naming it on the console and counting it.
copy_result copy_entry(uint8_t* buffer) {
  con_printf(" Skipping  %s \r\n", walk_state.name);
  const copy_result r = copy_walked_entry(update.temporary.output, buffer, copy_piece);
  if (r == copied) ++update.copied;
  return r;
}

// Carries the old entry `old` (the walk as it stood at that entry) over, or gives up.
// Made in its turn, while the walk may be further on: the walk and the archive's
// position are put back afterwards.
void carry_over(const catalogue_walk& old, uint8_t* buffer) {
  const catalogue_walk now = walk_state;
  const int32_t at = dos_tell(archive_state.file);
  walk_state = old;
  const copy_result c = copy_entry(buffer);
  walk_state = now;
  if (c == write_short) return static_cast<void>(fail(write_failed));
  if (c == archive_ends) return static_cast<void>(fail("an entry runs past the end of the archive, which is unchanged"));
  dos_seek(archive_state.file, at, seek_set);
}

// The regular file at the entry's place under the panel's directory: its DOS path, ""
// when no regular file is there, and where it is on the host.
std::string locate_disk_file(const char* name, dos_located_file& located) {
  std::string path = panel.current_dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  for (const char* p = name; *p; ++p) path += upper(*p);
  if (path.size() >= replace_path_size || dos_locate_file(path.c_str(), &located) != 0) return "";
  return path;
}

int64_t output_size() { return dos_file_size(update.temporary.output); }

// A complete entry record at `offset` of the temporary file, whose length reaches `end`.
bool entry_ends_at(int handle, int64_t offset, int64_t end) {
  uint8_t bytes[entry_header_size];
  if (dos_read_at(handle, offset, bytes, entry_header_size) != entry_header_size) return false;
  const entry_header e = entry_from_bytes(bytes);
  return entry_kind_ok(e) && entry_check_byte(e) == bytes[3] &&
         e.entry_length >= uint32_t{entry_header_size} + e.name_length && offset + e.entry_length == end;
}

bool stream_write_failed() { return linked_stream().write_failed; }

enum replace_result { stored_again = 0, keep_old = 1, replace_broke = 2 };

// The entry being replaced, as its lines name it: the progress record says so while its
// file is stored.
struct replacing_entry {
  catalogue_walk old;                     // the walk at the old entry, to carry it over
  char capitals[progress_name_size] = {};  // its name in capitals, stored again under it
  std::string path;                       // its file on disk
  dos_located_file located;               // where that is on the host
  int handle = -1;                        // the file, open, when it opened quietly
  bool redo = false;                      // a worker could not read it: stored in its turn
  replacing_entry() = default;
  replacing_entry(const replacing_entry&) = delete;
  replacing_entry& operator=(const replacing_entry&) = delete;
  ~replacing_entry() { close_file(); }
  void close_file() {
    if (handle >= 0) dos_close(handle);
    handle = -1;
  }
};

// Where the temporary file ended before the replaced file's entry was stored.
int64_t stored_from = 0;
const int* run_stop_state = nullptr;  // the run's stop, as rewrite_archive was given it

void begin_replacing(const replacing_entry& r) {
  progress.replacing = true;
  progress.stored_path[0] = '\0';
  std::memcpy(progress.bare_name, r.capitals, progress_name_size);
  stored_from = output_size();
}

// What storing the file did to the temporary file since `stored_from`: keep_old when
// nothing was stored (an empty file, or one that could not be read).
replace_result judge_stored() {
  const int64_t after = output_size();
  if (update.output_failed || stream_write_failed() || after < stored_from) return replace_broke;
  if (after == stored_from) return keep_old;
  if (!entry_ends_at(update.temporary.output, stored_from, after)) return replace_broke;
  dos_seek(update.temporary.output, 0, seek_end);
  ++update.replaced;
  return stored_again;
}

const char* const stopped = "stopped; the archive is unchanged";

// The end of a replacement: the new entry stands, or the old one is carried over. A stop
// confirmed in the middle of the file ends the update: its entry holds only part of it.
void end_replacing(const replacing_entry& r, replace_result result, uint8_t* buffer) {
  progress.replacing = false;
  if (run_stop_state && *run_stop_state != 0) return static_cast<void>(fail(stopped));
  if (result == replace_broke) return static_cast<void>(fail(write_failed));
  if (result == keep_old) carry_over(r.old, buffer);
}

// Stores the entry's disk file under the entry's own name, here and now. keep_old when
// nothing was stored (name refused, file unreadable or empty): the old copy is then
// carried over.
replace_result store_again(replacing_entry& r, store_step store) {
  if (!may_pack(r.capitals)) return keep_old;
  int handle = std::exchange(r.handle, -1);
  if (handle < 0) handle = dos_open(r.path.c_str(), open_read);
  if (handle < 0) {
    report_file_error("Unable to open file", r.path.c_str(), "Unable to open file" + r.path);
    return keep_old;
  }
  if (is_own_file(handle)) {  // the archive itself, or a file this run writes
    dos_close(handle);
    return keep_old;
  }
  pack_source source{handle, 0, 0, "", r.capitals};
  dos_get_ftime(handle, &source.date, &source.time);
  store(source);
  dos_close(handle);
  return judge_stored();
}

// The same in its turn, while the walk may be further on.
replace_result store_in_turn(replacing_entry& r, store_step store) {
  const catalogue_walk now = walk_state;
  const replace_result result = store_again(r, store);
  walk_state = now;
  return result;
}

// Hands the entry's open disk file to a worker when it can be packed ahead. False when
// it is to be stored in its turn.
bool store_ahead(replacing_entry& r) {
  if (!pack_ahead_running() || !may_pack(r.capitals)) return false;
  r.handle = dos_open_located(r.located);
  if (r.handle < 0) return false;
  const int64_t length = dos_size_at_open(r.handle);
  if (is_own_file(r.handle) || length <= 0 || length > pack_ahead_file_limit) return false;
  pack_source source{r.handle, 0, 0, "", r.capitals};
  dos_get_ftime(r.handle, &source.date, &source.time);
  return pack_ahead_take(source, r.capitals, static_cast<uint32_t>(length));
}

// Replaces the entry last read by a fresh copy of its file, or copies it when that
// cannot be had. Each part that writes or shows is made in its turn; the file itself is
// packed ahead when it can be.
int replace_entry(const char* name, const std::string& path, const dos_located_file& located, store_step store,
                  uint8_t* buffer) {
  auto r = std::make_shared<replacing_entry>();
  r->old = walk_state;
  r->path = path;
  r->located = located;
  char capitals[longest_name + 1];
  to_capitals(name, capitals);
  capitals[progress_name_size - 1] = '\0';  // stored names are at most 79 characters
  std::memcpy(r->capitals, capitals, progress_name_size);
  pack_ahead_step([r] { begin_replacing(*r); });
  if (pass_ended()) return 1;
  // A small file is opened and read by its worker; a larger one is opened here.
  if ((may_pack(r->capitals) && pack_ahead_take_located(r->located, r->capitals, [r] { r->redo = true; })) ||
      store_ahead(*r)) {
    r->close_file();
    if (pass_ended()) return 1;
    pack_ahead_step([r, store, buffer] { end_replacing(*r, r->redo ? store_in_turn(*r, store) : judge_stored(), buffer); });
  } else {
    r->close_file();
    // With no workers its turn is now: the file is opened where it was just found.
    if (!pack_ahead_running() && may_pack(r->capitals)) r->handle = dos_open_located(r->located);
    if (pass_ended()) return 1;
    pack_ahead_step([r, store, buffer] { end_replacing(*r, store_in_turn(*r, store), buffer); });
  }
  return pass_ended() ? 1 : 0;
}

// One entry of the pass: copied, or replaced when its file exists and it is chosen.
int rewrite_entry(const char* name, int32_t last_index, store_step store, uint8_t* buffer) {
  dos_located_file located;
  const std::string path = locate_disk_file(name, located);
  if (!path.empty() && update.may_add && entry_is_chosen(name, last_index)) {
    if (replaced_names_add(replaced_names, name) == 0) return replace_entry(name, path, located, store, buffer);
    update.may_add = false;
    pack_ahead_step([] { error_box(" Not Enough Memory To UpDate Archive ", " Skipping The Rest of Files "); });
  }
  const catalogue_walk old = walk_state;
  pack_ahead_step([old, buffer] { carry_over(old, buffer); });
  return pass_ended() ? 1 : 0;
}

// The walk stopped before the end of the file: a damaged entry hides the rest, which
// the new archive would silently lose.
bool walk_ended_early() {
  const int64_t size = archive_state.file >= 0 ? dos_file_size(archive_state.file) : 0;
  return static_cast<int64_t>(walk_state.next_offset) + archive_header_size < size;
}

int copy_and_replace(int32_t last_index, store_step store, uint8_t* buffer) {
  panel_entry item;
  char name[catalogue_name_size];
  walk_state.abort_state = 0;
  for (;;) {
    if (abort_query("Abort Compression", false) == 1) return fail(stopped);
    std::memset(name, 0, sizeof name);
    if (enlist_entry(item, name, false) != 0) break;
    if (rewrite_entry(name, last_index, store, buffer) != 0) break;
    if (seek_next_entry() != 0) break;
  }
  // What is still ahead comes first; a stop while it was shown dropped the rest of it.
  if (!failed()) pack_ahead_catch_up();
  if (failed()) return 1;
  if (pack_ahead_ended() || walk_state.abort_state != 0) return fail(stopped);
  if (walk_ended_early())
    return fail("a damaged entry hides the rest of the archive, which is unchanged", "Archive is Damaged",
                "Cannot Be MODIFIED");
  return 0;
}

// The temporary file's chain of entries, from its header to its very end.
bool chain_complete(int handle) {
  const int64_t size = dos_file_size(handle);
  int64_t offset = archive_header_size;
  uint8_t bytes[entry_header_size];
  while (offset < size) {
    if (dos_seek(handle, static_cast<int32_t>(offset), seek_set) != offset) return false;
    if (dos_read(handle, bytes, entry_header_size) != entry_header_size) return false;
    const entry_header e = entry_from_bytes(bytes);
    if (!entry_kind_ok(e) || entry_check_byte(e) != bytes[3]) return false;
    if (e.entry_length < uint32_t{entry_header_size} + e.name_length) return false;
    offset += e.entry_length;
  }
  return offset == size && size >= archive_header_size;
}

void end_update() {
  replaced_names_clear(replaced_names);
  update.updating = false;
  archive_state.update_in_progress = false;
}

}  // namespace

// ---- Replaced-name set.

uint32_t replaced_name_crc(const char* name) {
  char capitals[longest_name + 1];
  const uint32_t length = to_capitals(name, capitals);
  return crc32_register(0xFFFFFFFFu, capitals, length) ^ 0xFFFFFFFFu;
}

bool replaced_names_holds(const replaced_name_set& set, const char* name) {
  char capitals[longest_name + 1];
  const uint32_t length = to_capitals(name, capitals);
  const uint32_t crc = crc32_register(0xFFFFFFFFu, capitals, length) ^ 0xFFFFFFFFu;
  return find_name(set, capitals, length, crc) >= 0;
}

int replaced_names_add(replaced_name_set& set, const char* name) {
  char capitals[longest_name + 1];
  const uint32_t length = to_capitals(name, capitals);
  const uint32_t crc = crc32_register(0xFFFFFFFFu, capitals, length) ^ 0xFFFFFFFFu;
  if (find_name(set, capitals, length, crc) >= 0) return 0;
  if (set.limit && set.count >= set.limit) return -1;
  if (!grow(set.names, set.count, set.name_capacity, set.count + 1)) return -1;
  if (!grow(set.text, set.text_used, set.text_capacity, set.text_used + length)) return -1;
  if (!grow_slots(set, set.count + 1)) return -1;
  std::memcpy(set.text.get() + set.text_used, capitals, length);
  set.names[set.count] = {crc, set.text_used, length};
  set.text_used += length;
  uint32_t i = slot_start(crc, set.slot_count);
  while (set.slots[i] != 0) i = (i + 1) & (set.slot_count - 1);
  set.slots[i] = ++set.count;
  return 0;
}

void replaced_names_clear(replaced_name_set& set) {
  const uint32_t limit = set.limit;
  set = replaced_name_set{};
  set.limit = limit;
}

// ---- The update.

void update_begin() {
  if (update.temporary.output >= 0) replace_abandon(update.temporary);
  update = update_record{};
  replaced_names_clear(replaced_names);
  archive_state.update_in_progress = false;
}

bool entry_is_chosen(const char* name, int32_t last_index) {
  if (active_index) return chosen_by(*active_index, name);
  chosen_index index = build_chosen_index(last_index);
  return chosen_by(index, name);
}

int rewrite_archive(const char* archive_path, int32_t last_index, store_step store, const run_options& options,
                    void (*start_ahead)(), const int* stop_state) {
  run_stop_state = stop_state;
  update.updating = true;
  update.phase = update_rewriting;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[copy_buffer_size]);
  if (!buffer) return fail("not enough memory", "Not Enough", "MEMORY");
  char path[replace_path_size];
  to_capitals(archive_path, path);  // archive paths are at most 79 characters
  path[replace_path_size - 1] = '\0';
  con_printf("UpDating TAQ Archive %s\r\n", path);
  if (replace_begin(update.temporary, path) != 0)
    return fail("the temporary file cannot be created beside the archive", " Temporary FILE ",
                "Cannot Be CREATED");
  archive_state.update_in_progress = true;
  archive_state.update_password_set = options.password_set != 0;
  if (begin_walk(false) != 0)
    return fail(archive_state.enciphered || options.password_set
                    ? "a protected archive cannot be updated, nor any archive with a password"
                    : "the archive header is damaged");
  if (!copy_archive_header(update.temporary.output, buffer.get(), copy_piece)) return fail(write_failed);
  if (start_ahead) start_ahead();

  chosen_index index = build_chosen_index(last_index);
  active_index = &index;
  const int failed = copy_and_replace(last_index, store, buffer.get());
  active_index = nullptr;
  if (failed) return 1;
  close_archive();
  dos_seek(update.temporary.output, 0, seek_end);
  update.phase = update_appending;
  return 0;
}

void update_output_failed() { update.output_failed = true; }

void update_defer_move(const char* name) { update.deferred_moves.emplace_back(name); }

int finish_update() {
  if (!update.updating || update.phase != update_appending) {
    update.deferred_moves.clear();
    if (update.temporary.output >= 0) replace_abandon(update.temporary);
    end_update();
    return 0;
  }
  const bool sound =
      !update.output_failed && !stream_write_failed() && chain_complete(update.temporary.output);
  if (!sound) {
    update.deferred_moves.clear();
    error_box("Write fault.", "Archive left unchanged");
    note_failure(write_failed);
    replace_abandon(update.temporary);
    update.phase = update_failed;
    end_update();
    return 1;
  }
  if (replace_commit(update.temporary) != 0) {
    update.deferred_moves.clear();
    error_box(" Temporary FILE ", "Cannot Be RENAMED");
    note_failure("the new archive could not replace the old one, which is unchanged");
    update.phase = update_failed;
    end_update();
    return 1;
  }
  update.phase = update_finished;
  end_update();
  return 0;
}

void abandon_update() {
  if (!update.updating && update.temporary.output < 0) return;
  replace_abandon(update.temporary);
  update.deferred_moves.clear();
  if (update.phase == update_rewriting || update.phase == update_appending) update.phase = update_failed;
  end_update();
}
