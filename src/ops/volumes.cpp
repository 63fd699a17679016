// Multi-volume archives: splitting the coded output into volume files while packing,
// and following, searching and passing over split files while testing or extracting.
//
// Writing keeps two facts: a volume's data after its header end exactly at the limit
// when a chunk passes it (only an entry record begun near the limit may stand out), and
// a part's record is completed and checked before the next volume is made, so every
// volume already closed is sound whatever happens later.
#include "ops/volumes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/select_files.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/popup_menu.h"

volume_writer_record volume_writer;
volume_run_record volume_run;
uint32_t (*volume_free_space)(int drive) = dos_free_space;

namespace {

// ---- Small text helpers.

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool begins_with(const char* name, const char* prefix) {
  for (; *prefix; ++prefix, ++name)
    if (upper(*name) != upper(*prefix)) return false;
  return true;
}

void copy_path(char* out, const char* text) { std::snprintf(out, volume_path_size, "%s", text ? text : ""); }

// The extension of a DOS path: after the last dot of its last component, or nullptr.
const char* extension_of(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  const char* dot = std::strrchr(slash ? slash : path, '.');
  return dot ? dot + 1 : nullptr;
}

// A volume's number from its extension: -1 for TAQ (the first volume), 0..99 for X00..X99,
// 100..999 for 100..999; false for any other extension.
bool volume_number(const char* ext, int& number) {
  if (!ext || std::strlen(ext) != 3) return false;
  const char a = upper(ext[0]), b = ext[1], c = ext[2];
  if (a == 'T' && upper(b) == 'A' && upper(c) == 'Q') return (number = -1), true;
  if (!std::isdigit(static_cast<unsigned char>(b)) || !std::isdigit(static_cast<unsigned char>(c))) return false;
  const int low = (b - '0') * 10 + (c - '0');
  if (a == 'X') return (number = low), true;
  if (a < '1' || a > '9') return false;
  number = (a - '0') * 100 + low;
  return true;
}

// The extension text of a volume number (see volume_number). Callers keep `number` within
// -1..volume_last_number; the remainder states that range, three digits, to the compiler.
void volume_extension(int number, char* out /* 4 bytes */) {
  if (number < 0)
    std::snprintf(out, 4, "TAQ");
  else if (number < 100)
    std::snprintf(out, 4, "X%02d", number);
  else
    std::snprintf(out, 4, "%03d", number % (volume_last_number + 1));
}

// `path` with its extension (if any) replaced by `ext`; false when it does not fit.
bool with_extension(const char* path, const char* ext, char* out) {
  const char* old = extension_of(path);
  const size_t stem = old ? static_cast<size_t>(old - 1 - path) : std::strlen(path);
  if (stem + 4 > static_cast<size_t>(dos_path_max)) return false;
  std::memcpy(out, path, stem);
  std::snprintf(out + stem, volume_path_size - stem, ".%s", ext);
  return true;
}

bool is_first_volume(const char* path) {
  int number = 0;
  return volume_number(extension_of(path), number) && number < 0;
}

// The boxes leave the text window where the screen kit puts them; the progress lines
// of the running operation go on in the window they were written in.
struct window_keeper {
  int left = 1, top = 1, right = 80, bottom = 25, x = 1, y = 1;
  uint8_t attr = 0x07;
  window_keeper() {
    con_get_window(&left, &top, &right, &bottom);
    attr = con_get_attr();
    x = con_where_x();
    y = con_where_y();
  }
  ~window_keeper() {
    con_window(left, top, right, bottom);
    con_text_attr(attr);
    con_goto(x, y);
  }
  window_keeper(const window_keeper&) = delete;
  window_keeper& operator=(const window_keeper&) = delete;
};

void show_error(const char* line1, const char* line2) {
  window_keeper keep;
  error_box(line1, line2);
}

// ---- Writing.

// The header of a volume after the first: as a new archive's, never commented or
// enciphered (a password is refused with volumes), the size index kept, unlocked.
bool write_volume_header(int handle) {
  archive_header h;
  h.volume_index = volume_writer.volume_index;
  h.lock = lock_byte_unlocked;
  seal_header(h);
  uint8_t bytes[archive_header_size];
  header_to_bytes(h, bytes);
  return dos_seek(handle, 0, seek_set) == 0 && dos_write(handle, bytes, archive_header_size) == archive_header_size;
}

// The record just completed as a split must be on disk, sealed and marked as continuing,
// before its volume is left behind: a volume closed with a provisional record would
// hide that part from every reader.
bool split_record_sealed(const engine_stream& s) {
  const int handle = s.archive.handle;
  uint8_t bytes[entry_header_size];
  const int32_t end = dos_tell(handle);
  const bool read = dos_seek(handle, s.entry_position, seek_set) == s.entry_position &&
                    dos_read(handle, bytes, entry_header_size) == entry_header_size;
  dos_seek(handle, end, seek_set);
  if (!read) return false;
  const entry_header e = entry_from_bytes(bytes);
  const uint8_t code = entry_continuation(e);
  return entry_kind_ok(e) && entry_check_ok(e) && (code == continuation_first || code == continuation_middle);
}

// A write that failed while a volume changed: reported like any failed archive write.
int split_write_failed(engine_stream& s) {
  s.write_failed = true;
  if (s.hooks.write_failure) s.hooks.write_failure(s.hooks.context);
  return 1;
}

// The next volume cannot be made: the run ends at once with status 3, the volumes
// closed so far complete.
[[noreturn]] void volume_not_created() {
  if (volume_writer.output_slot) *volume_writer.output_slot = -1;
  if (volume_writer.stream) volume_writer.stream->archive.handle = -1;
  std::fputs("Abnormal program termination\n", stderr);
  program_exit(3);
}

bool floppy_path(const char* path) {
  const char drive = upper(path[0]);
  return (drive == 'A' || drive == 'B') && std::strstr(path, ":\\") != nullptr;
}

// " Create Next Volume ?": No stops packing after the current file, All stops the question.
void ask_next_volume() {
  window_keeper keep;
  const int answer = question_box(10, 70, 7, 12, "Volumes", "", "Create Next Volume ?", "Yes", 18, "No", 35, "All",
                                  52, "", 0);
  if (answer == 1) selection.abort_state = 1;
  if (answer == 2) volume_writer.assume_yes = true;
}

// Steps 4 to 6 of a volume change: the floppy question, the Auto free-space check and
// the last volume number.
void before_next_volume(const char* path) {
  if (floppy_path(path) && !volume_writer.assume_yes) ask_next_volume();
  if (volume_writer.volume_index == 1) {
    while (auto_volume_size(path, volume_writer.volume_index)) {
      show_error("Not Enough", "FREE SPACE !");
      // Nobody can change the disk once no key will ever come; the write then decides.
      if (input_exhausted()) break;
      ask_next_volume();
    }
  }
  if (volume_writer.counter == volume_counter_stop) {
    show_error("Unable to create mre than", "1001 volumes");
    selection.abort_state = 1;
  }
}

// Completes the current part, closes its volume and opens the next one with its header
// and the repeated record and name of the file being packed. 0, or 1 after a reported
// write failure.
int begin_next_volume(engine_stream& s) {
  entry_finish(s, 2);
  if (!split_record_sealed(s)) return split_write_failed(s);
  dos_close(s.archive.handle);
  s.archive.handle = -1;
  if (volume_writer.output_slot) *volume_writer.output_slot = -1;

  char path[volume_path_size];
  if (!volume_file_name(volume_writer.first_path, volume_writer.counter, path)) volume_not_created();
  ++volume_writer.counter;
  con_printf("\r\n Creating TAQ Volume Archive %s\r\n", path);
  before_next_volume(path);

  const int handle = dos_create(path);
  if (handle < 0) volume_not_created();
  volume_writer.created.emplace_back(path);
  s.archive.handle = handle;
  if (volume_writer.output_slot) *volume_writer.output_slot = handle;

  s.volume_byte_count = 0;
  s.volume_tail = 0;
  if (!write_volume_header(handle)) return split_write_failed(s);
  entry_begin(s);  // the continuation's record and name; they count into the volume
  if (dos_tell(handle) != static_cast<int32_t>(archive_header_size + s.volume_byte_count)) return split_write_failed(s);
  return 0;
}

int coded_write_hook(void*, const uint8_t* data, uint32_t count) {
  return volume_writer.stream ? write_volumed(*volume_writer.stream, data, count) : 1;
}

// ---- Reading.

// Reads the entry at the walk's next-entry offset into the walk. 0, or 1 at the end of
// the volume's entries.
int read_walk_entry() {
  if (seek_next_entry() != 0) return 1;
  const int32_t position = dos_tell(archive_state.file);
  char name[catalogue_name_size] = {};
  if (position < 0 || read_entry(name) != 0) return 1;
  walk_state.entry_position = static_cast<uint32_t>(position);
  std::memcpy(walk_state.name, name, sizeof name);
  return 0;
}

// Reads the first entry of the open volume into the walk, with the offset moved past it.
int read_first_entry() {
  walk_state.next_offset = 0;
  if (read_walk_entry() != 0) return 1;
  step_next_offset(walk_state.entry.entry_length);
  return 0;
}

// Leaves the walk on the entry last read: the next read starts at it.
void rest_on_entry() {
  walk_state.next_offset = walk_state.entry_position - archive_header_size;
  seek_next_entry();
}

// True when bytes remain behind the place where the walk stopped reading entries.
bool entries_damaged() {
  const int64_t size = archive_state.file >= 0 ? dos_file_size(archive_state.file) : 0;
  return static_cast<int64_t>(walk_state.next_offset) + archive_header_size < size;
}

void show_found() {
  con_printf(" Found file at position %ld, in Volume %s\r\n", static_cast<long>(walk_state.entry_position),
             archive_state.current_archive);
}

void show_vanished() { con_printf("%s %s \r\n", "Archive ", " VANISHED ?? "); }

// Opens `path` as the open archive for reading (volumes are only read here).
bool open_volume_for_reading(const char* path) {
  close_archive();
  copy_path(archive_state.current_archive, path);
  archive_state.file = dos_open(archive_state.current_archive, open_read);
  if (archive_state.file < 0) return false;
  if (read_archive_header() != 0 ||
      std::memcmp(archive_state.header.signature, archive_signature, sizeof archive_signature) != 0) {
    close_archive();
    return false;
  }
  return true;
}

// The split file being decoded: its name and the code of the part being read.
struct volume_follow_record {
  engine_stream* stream = nullptr;
  uint8_t part = continuation_whole;
  char name[catalogue_name_size] = {};
  bool moved = false;  // the walk changed volume; see volume_moved_on
};
volume_follow_record follow;

bool continues(uint8_t code) { return code == continuation_first || code == continuation_middle; }

// The engine's input ran dry: a part that continues goes on in the next volume, whose
// first entry must be the continuation of the same file.
bool follow_next_volume(void*) {
  engine_stream* s = follow.stream;
  if (!s || !continues(follow.part)) return false;
  follow.moved = true;
  const int opened = open_adjacent_volume(volume_next);
  s->archive.handle = archive_state.file;
  if (opened != 0) return false;
  const entry_header& e = walk_state.entry;
  const uint8_t code = walk_state.continuation;
  if ((code != continuation_last && code != continuation_middle) || std::strcmp(walk_state.name, follow.name) != 0)
    return false;
  follow.part = code;
  s->read_cap = e.entry_length;
  s->expected_crc = e.crc;
  progress.unpacked_size = e.unpacked_size;
  con_printf("%s Restarting from position %ld, from %s\r\n", s->bytes_written ? "\r\n" : "",
             static_cast<long>(s->bytes_written + 1), archive_state.current_archive);
  return true;
}

// ---- The inserted-files mode.

// The open volume and read position, to come back to after a search.
struct volume_place {
  char name[volume_path_size] = {};
  int32_t position = -1;
  uint32_t next_offset = 0;
  bool overran = false;          // the walk's view of the volume's chain,
  uint8_t continuation = 0;      // for chain_reached_end once back
};

volume_place save_place() {
  volume_place p;
  copy_path(p.name, archive_state.current_archive);
  p.position = archive_state.file >= 0 ? dos_tell(archive_state.file) : -1;
  p.next_offset = walk_state.next_offset;
  p.overran = walk_state.overran;
  p.continuation = walk_state.continuation;
  return p;
}

// Reopens a saved volume at its position; false (after the box) when it is gone.
bool restore_place(const volume_place& p) {
  const bool same = archive_state.file >= 0 && std::strcmp(archive_state.current_archive, p.name) == 0;
  if (!same && !open_volume_for_reading(p.name)) {
    show_error("Archive ", " VANISHED ?? ");
    return false;
  }
  walk_state.next_offset = p.next_offset;
  walk_state.overran = p.overran;
  walk_state.continuation = p.continuation;
  if (p.position >= 0) dos_seek(archive_state.file, p.position, seek_set);
  return true;
}

// One chosen entry of the inserted volume: searched back to its first part when it
// began earlier, then handed to `process`; the volume is restored when the walk left it.
// False when the run must stop.
bool process_inserted(bool (*process)(const char*), const char* searched) {
  const uint8_t code = walk_state.continuation;
  if (code == continuation_whole) return process(walk_state.name);
  const volume_place place = save_place();
  bool go_on = true;
  if (code == continuation_last || code == continuation_middle) {
    if (find_entry_start(searched) == 0) go_on = process(walk_state.name);
  } else {
    go_on = process(walk_state.name);
  }
  follow.moved = false;
  return restore_place(place) && go_on;
}

// The command line: the open volume's entries chosen by the masks.
bool inserted_by_masks(bool (*process)(const char*), const char* abort_message) {
  walk_state.next_offset = 0;
  walk_state.overran = false;
  walk_state.continuation = continuation_whole;
  bool first = true;
  while (read_walk_entry() == 0) {
    const uint32_t length = walk_state.entry.entry_length;
    const bool is_comment = first && archive_state.commented;
    first = false;
    if (!is_comment) {
      if (!stored_name_matches(walk_state.name, file_spec.dir_filter, file_spec.name_mask, file_spec.ext_mask)) {
        con_printf(" Skipping  %s \r\n", walk_state.name);
      } else {
        char searched[catalogue_name_size];
        std::memcpy(searched, walk_state.name, sizeof searched);
        if (!process_inserted(process, searched)) return true;
      }
    }
    step_next_offset(length);
    if (abort_query(abort_message, false) == 1) return true;
  }
  volume_run.chain_broken = !chain_reached_end();
  return false;
}

// The text a panel entry stands for: the archive directory, its name, and a backslash
// for a directory.
std::string panel_text(const panel_entry& e) {
  char file_name[entry_file_name_size];
  entry_file_name(file_name, e, entry_is_directory(e));
  std::string text = std::string(panel.archive_path) + file_name;
  for (char& c : text) c = upper(c);
  return text;
}

// One panel entry: located by its position in the open volume, or searched back to its
// start; a directory goes on through the volume with every entry below it.
bool inserted_panel_entry(const panel_entry& e, bool (*process)(const char*)) {
  const std::string text = panel_text(e);
  const uint8_t split = entry_split(e);
  const volume_place place = save_place();
  bool go_on = true;
  bool located;
  if (split == continuation_last || split == continuation_middle) {
    located = find_entry_start(text.c_str()) == 0;
  } else {
    walk_state.next_offset = e.extra >= archive_header_size ? e.extra - archive_header_size : 0;
    located = read_walk_entry() == 0;
  }
  while (located && go_on) {
    const uint32_t length = walk_state.entry.entry_length;
    const bool chosen = begins_with(walk_state.name, text.c_str());
    if (chosen) go_on = process(walk_state.name);
    // A file followed into the next volume was the last entry of this one.
    if (!entry_is_directory(e) || !go_on || volume_moved_on()) break;
    step_next_offset(length);
    located = read_walk_entry() == 0;
  }
  follow.moved = false;
  if (split != continuation_whole || std::strcmp(archive_state.current_archive, place.name) != 0)
    restore_place(place);
  return go_on;
}

// The shell: each selected panel entry in turn, or the cursor entry when none is.
bool inserted_by_panel(bool (*process)(const char*), const char* abort_message) {
  const bool any_selected = panel.selected_count > 0;
  for (int32_t i = 1; i <= panel.last_index && i < panel_count(); ++i) {
    panel_entry& e = panel.entries[static_cast<size_t>(i)];
    if (any_selected ? !entry_selected(e) : i != panel.cursor_index) continue;
    if (abort_query(abort_message, false) == 1) return true;
    const bool go_on = inserted_panel_entry(e, process);
    set_entry_selected(e, false);
    if (!go_on) return true;
  }
  return false;
}

}  // namespace

// ---- Writing.

bool auto_volume_size(const char* archive_path, uint8_t volume_index) {
  if (volume_index != 1) return false;
  int drive = dos_get_drive();
  if (archive_path && std::strstr(archive_path, ":\\") && std::isalpha(static_cast<unsigned char>(archive_path[0])))
    drive = upper(archive_path[0]) - 'A';
  const int64_t free_bytes = dos_drive_mapped(drive) ? volume_free_space(drive) : 0;
  const int64_t limit = free_bytes - volume_auto_reserve;
  volume_writer.limit = limit > 0 ? static_cast<uint32_t>(limit) : 0;
  return limit < volume_auto_reserve;
}

void volume_writer_start(engine_stream& s, const char* archive_path, int* output_slot, const run_options& options) {
  volume_writer_reset();
  volume_writer.volume_index = options.volume_index;
  volume_writer.assume_yes = options.assume_yes != 0;
  if (options.volume_index == 0) return;
  copy_path(volume_writer.first_path, archive_path);
  volume_writer.output_slot = output_slot;
  volume_writer.stream = &s;
  volume_writer.limit = volume_sizes[options.volume_index % volume_index_count].capacity;
  auto_volume_size(archive_path, options.volume_index);  // the answer is looked at only for later volumes
  s.volume_byte_count = 0;
  s.volume_tail = 0;
  s.previous_continuation = 0;
  s.hooks.coded_write = coded_write_hook;
  volume_writer.active = true;
}

void volume_writer_stop() {
  if (volume_writer.stream && volume_writer.stream->hooks.coded_write == coded_write_hook)
    volume_writer.stream->hooks.coded_write = nullptr;
  volume_writer.active = false;
  volume_writer.stream = nullptr;
  volume_writer.output_slot = nullptr;
}

bool is_created_volume(int handle) {
  if (!volume_writer.active) return false;
  if (dos_same_file(handle, volume_writer.first_path)) return true;
  for (const std::string& path : volume_writer.created)
    if (dos_same_file(handle, path.c_str())) return true;
  return false;
}

bool is_created_volume(const char* path) {
  const int handle = volume_writer.active ? dos_open(path, open_read) : -1;
  if (handle < 0) return false;
  const bool made = is_created_volume(handle);
  dos_close(handle);
  return made;
}

int sync_created_volumes() {
  int result = 0;
  for (const std::string& path : volume_writer.created) {
    const int handle = dos_open(path.c_str(), open_read);
    if (handle < 0 || dos_flush(handle) != 0) result = -1;
    if (handle >= 0) dos_close(handle);
  }
  return result;
}

void volume_writer_reset() {
  volume_writer_stop();
  volume_writer = volume_writer_record{};
}

void remove_created_volumes() {
  for (const std::string& path : volume_writer.created) dos_delete(path.c_str());
  volume_writer.created.clear();
}

int write_volumed(engine_stream& s, const uint8_t* data, uint32_t count) {
  bool fresh = false;  // a volume just begun, holding only the repeated record and name
  for (;;) {
    const uint64_t total = static_cast<uint64_t>(s.volume_byte_count) + count;
    // A fresh volume that cannot take even one byte takes the rest anyway, so that a
    // record longer than the limit cannot make volumes without end.
    if (total <= volume_writer.limit || (fresh && s.volume_byte_count >= volume_writer.limit)) {
      if (count && out_write(s, s.archive, data, count) != 0) return 1;
      s.volume_byte_count += count;
      s.volume_tail = static_cast<uint16_t>(count);
      return 0;
    }
    const uint32_t head = s.volume_byte_count < volume_writer.limit ? volume_writer.limit - s.volume_byte_count : 0;
    if (head && out_write(s, s.archive, data, head) != 0) return 1;
    // The part's length is every byte of the volume after its header: the head joins
    // the count, and no tail is left over to add to it.
    s.volume_byte_count += head;
    s.volume_tail = 0;
    if (begin_next_volume(s) != 0) return 1;
    data += head;
    count -= head;
    fresh = true;
  }
}

bool volume_file_name(const char* first_path, uint32_t counter, char* out) {
  if (counter > static_cast<uint32_t>(volume_last_number)) return false;
  char ext[4];
  volume_extension(static_cast<int>(counter), ext);
  return with_extension(first_path, ext, out);
}

// ---- Reading.

bool adjacent_volume_name(const char* current, volume_direction direction, char* out) {
  int number = 0;
  if (direction == volume_first) return with_extension(current, "TAQ", out);
  if (!volume_number(extension_of(current), number)) return false;
  number += direction == volume_next ? 1 : -1;
  if (number < -1 || number > volume_last_number) return false;
  char ext[4];
  volume_extension(number, ext);
  return with_extension(current, ext, out);
}

int open_adjacent_volume(volume_direction direction) {
  char path[volume_path_size] = {};
  if (!adjacent_volume_name(archive_state.current_archive, direction, path)) {
    // No such neighbour (before the first volume, after the last number): nothing to open.
    close_archive();
    show_error(" Unable to find TAQ Volume ", archive_state.current_archive);
    return 1;
  }
  if (!open_volume_for_reading(path)) {
    show_error(" Unable to find TAQ Volume ", path);
    return 1;
  }
  walk_state.next_offset = 0;
  if (direction == volume_next && read_first_entry() != 0) {
    // A volume without a readable first entry cannot carry a continuation.
    show_error(" Unable to find TAQ Volume ", path);
    close_archive();
    return 1;
  }
  return 0;
}

int find_entry_start(const char* stored_name) {
  for (;;) {
    if (open_adjacent_volume(volume_previous) != 0) return 1;
    const bool read = read_first_entry() == 0;
    con_printf(" Searching in Volume %s\r\n", archive_state.current_archive);
    // The search goes back only while this volume begins with the file's continuation.
    const bool continued = read && begins_with(walk_state.name, stored_name) &&
                           (walk_state.continuation == continuation_last ||
                            walk_state.continuation == continuation_middle);
    if (!continued || is_first_volume(archive_state.current_archive)) break;
  }
  walk_state.next_offset = 0;
  bool found = false;
  while (!found && read_walk_entry() == 0) {
    found = begins_with(walk_state.name, stored_name);
    if (!found) step_next_offset(walk_state.entry.entry_length);
  }
  if (found) {
    rest_on_entry();
  } else {
    show_vanished();
    walk_state.entry_position = walk_state.next_offset + archive_header_size;
    seek_next_entry();
  }
  show_found();
  return found ? 0 : 1;
}

int skip_split_entry() {
  if (!continues(walk_state.continuation)) return 0;
  follow.moved = true;
  do {
    if (open_adjacent_volume(volume_next) != 0) return 1;
  } while (walk_state.continuation == continuation_middle);
  walk_state.next_offset = 0;
  while (read_walk_entry() == 0) {
    const uint8_t code = walk_state.continuation;
    if (code == continuation_whole || code == continuation_first) {
      rest_on_entry();
      show_found();
      return 0;
    }
    step_next_offset(walk_state.entry.entry_length);
  }
  // The set may simply end with that last part; only unreadable bytes behind it are news.
  if (entries_damaged()) {
    show_vanished();
    return 1;
  }
  return 0;
}

void volume_reader_link(engine_stream& s) {
  follow.moved = false;
  if (archive_state.volume_index == 0) {
    s.hooks.input_next = nullptr;
    follow.stream = nullptr;
    return;
  }
  follow.stream = &s;
  follow.part = walk_state.continuation;
  std::memcpy(follow.name, walk_state.name, sizeof follow.name);
  s.hooks.input_next = follow_next_volume;
}

void volume_pass_over() {
  if (archive_state.volume_index != 0 && archive_state.file >= 0) skip_split_entry();
}

bool volume_moved_on() {
  const bool moved = follow.moved;
  follow.moved = false;
  return moved;
}

int volume_question() {
  static const char* const items[] = {"Work ONLY with the inserted Files", "Use ALL the VOLUMES and ALL the Files"};
  int selected = volume_mode_inserted;
  return popup_menu(10, 70, 7, items, 2, " Question ", &selected, false);
}

void volume_run_reset() { volume_run = volume_run_record{}; }

bool volume_prepare_run() {
  volume_run_reset();
  if (archive_state.file < 0) return true;
  // The command line has only checked the signature so far: the header says whether
  // this is a volume. The read position is kept for the return after the run.
  const int32_t position = dos_tell(archive_state.file);
  const bool usable = read_archive_header() == 0;
  if (position >= 0) dos_seek(archive_state.file, position, seek_set);
  if (!usable || archive_state.volume_index == 0) return true;
  const int mode = volume_question();
  if (mode < 0) {
    if (settings.command_line_mode) note_failure("no volume mode was chosen (Esc)");
    return false;
  }
  volume_run.volumed = true;
  volume_run.mode = mode;
  copy_path(volume_run.home, archive_state.current_archive);
  volume_run.home_position = position;
  volume_run.home_next_offset = walk_state.next_offset;
  return true;
}

void volume_finish_run() {
  if (!volume_run.volumed) return;
  volume_run.volumed = false;
  if (std::strcmp(archive_state.current_archive, volume_run.home) == 0 && archive_state.file >= 0) {
    walk_state.next_offset = volume_run.home_next_offset;
    if (volume_run.home_position >= 0) dos_seek(archive_state.file, volume_run.home_position, seek_set);
    return;
  }
  // The home archive comes back as it was opened (for writing in the shell).
  if (open_archive(volume_run.home, archive_state.open_mode) != 1 || read_archive_header() != 0) {
    show_error("Archive ", " VANISHED ?? ");
    return;
  }
  walk_state.next_offset = volume_run.home_next_offset;
  if (volume_run.home_position >= 0) dos_seek(archive_state.file, volume_run.home_position, seek_set);
}

int volume_open_first() {
  con_printf(" Searching for %s\r\n", archive_state.current_archive);
  const int result = open_adjacent_volume(volume_first);
  follow.moved = false;
  return result;
}

bool run_inserted_files(bool (*process)(const char* stored_name), const char* abort_message) {
  volume_run.chain_broken = false;
  const bool stopped = settings.command_line_mode ? inserted_by_masks(process, abort_message)
                                                  : inserted_by_panel(process, abort_message);
  follow.moved = false;
  return stopped;
}

int volume_menu() {
  const char* items[volume_index_count];
  for (int i = 0; i < volume_index_count; ++i) items[i] = volume_sizes[i].menu_text;
  int selected = settings.volume_index < volume_index_count ? settings.volume_index : 0;
  const int choice = popup_menu(25, 36, 6, items, volume_index_count, "Volumes", &selected, false);
  if (choice < 0) return -1;
  settings.volume_index = static_cast<uint8_t>(choice);
  return choice;
}
