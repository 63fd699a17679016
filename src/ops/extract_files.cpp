// Testing and extracting the entries of the open archive, one driver for both modes.
//
// Extraction never writes outside the target directory: every stored name is checked
// component by component before it becomes a path, and the file and its stored
// directories are made through the platform's *_below calls, which refuse a symbolic
// link anywhere below the target directory.
//
// Nothing is destroyed that cannot be replaced: each file is decoded into a temporary
// file beside its target, which takes the target's name only when the CRC-32 and the
// length check out. A wrong password, a damaged entry, a missing volume, a failed write
// or an abort leave an existing file as it was and no partial file behind.
#include "ops/extract_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "archive/catalogue.h"
#include "archive/name_match.h"
#include "archive/panel_list.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "ops/comments.h"
#include "ops/engine_link.h"
#include "ops/progress_screen.h"
#include "ops/volumes.h"
#include "ops/worker_pool.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/threads.h"
#include "platform/video.h"
#include "screen/boxes.h"
#include "screen/edit_line.h"
#include "screen/keys.h"
#include "screen/mouse.h"

extract_run_record extract_run;

void extract_run_reset() { extract_run = extract_run_record{}; }

namespace {

constexpr uint32_t enlisted_step = 111;  // the counting line is rewritten every 111 entries

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A name's byte as boxes and the log show it: control characters made visible.
char printable_byte(char byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  return (c < 0x20 || c == 0x7F) ? '?' : byte;
}

// `length` bytes of `name` into `out` with each control character as "?"; 16 at a time
// where the processor has SSE2, as every entry's name goes through here.
void printable_into(char* out, const char* name, size_t length) {
  size_t i = 0;
#ifdef __SSE2__
  // Shifted by 0x80, the controls (0x00-0x1F) are the signed bytes below -0x60.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below_space = _mm_set1_epi8(static_cast<char>(0x20 - 0x80));
  const __m128i del = _mm_set1_epi8(0x7F), question = _mm_set1_epi8('?');
  for (; i + 16 <= length; i += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i));
    const __m128i control = _mm_or_si128(_mm_cmplt_epi8(_mm_xor_si128(chars, shift), below_space), _mm_cmpeq_epi8(chars, del));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(control, question), _mm_andnot_si128(control, chars)));
  }
#endif
  for (; i < length; ++i) out[i] = printable_byte(name[i]);
}

// The name printed in boxes and the log for a name that may hold control characters.
std::string printable(const char* name, size_t length) {
  std::string out(length, ' ');
  printable_into(out.data(), name, length);
  return out;
}

std::string shortened(const std::string& text, int width) {
  char buffer[160] = {};
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return shorten_path(buffer, width, 0);
}

const char* abort_message() { return extract_run.testing ? "Abort Testing ?" : "Abort Extracting ?"; }

// The target directory as extraction uses it: with a trailing backslash when not empty.
std::string target_directory() {
  std::string dir = extract_run.options.extract_path;
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// The directory the *_below calls start from: the target directory, or the current one.
std::string base_directory() {
  const std::string dir = target_directory();
  return dir.empty() ? dos_current_dir_slash() : dir;
}

// Directories already made in this run: the same levels are not asked for again for
// every entry of a directory (each request costs a walk through the host directories).
struct made_levels {
  std::string target;  // target directory whose own levels were made
  std::string stored;  // stored directory part last made below it
};
made_levels made;

// Creates the target directory's own levels: each text before a backslash that holds
// ":\" and is longer than 3 characters. Targets without a drive letter must exist.
void create_target_levels(const std::string& dir) {
  if (dir == made.target) return;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] != '\\') continue;
    const std::string level = dir.substr(0, i);
    if (level.size() > 3 && level.find(":\\") != std::string::npos) dos_mkdir(level.c_str());
  }
  made = made_levels{dir, ""};
}

// Creates the stored directories of `relative` below the target directory, by the same
// rule (only for a target with a drive letter), never through a link.
void create_stored_levels(const std::string& dir, const std::string& relative) {
  if (dir.find(":\\") == std::string::npos) return;
  const size_t last = relative.rfind('\\');
  if (last == std::string::npos) return;
  const std::string stored_dir = relative.substr(0, last);
  if (stored_dir == made.stored) return;
  // The levels the last stored directory shares with this one were made for it (each
  // request walks the host directories from the target directory down).
  const auto made_before = [&](size_t length) {
    return made.stored.size() >= length && made.stored.compare(0, length, stored_dir, 0, length) == 0 &&
           (made.stored.size() == length || made.stored[length] == '\\');
  };
  for (size_t i = 0; i <= stored_dir.size(); ++i)
    if ((i == stored_dir.size() || stored_dir[i] == '\\') && !made_before(i))
      dos_mkdir_below(dir.c_str(), stored_dir.substr(0, i).c_str());
  made.stored = stored_dir;
}

std::string last_component(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

std::string last_dos_component(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The host name (UTF-8) of the file a DOS path names when its DOS name is an alias of a
// host name that reads otherwise ("longname_beta.txt" behind LONGNA~1.TXT): the user
// must see which file is meant. Empty when the names agree or nothing is there.
std::string alias_host_name(const std::string& dos_path) {
  const std::string host = host_path_of(dos_path.c_str());
  const size_t slash = host.rfind('/');
  if (host.empty() || slash == std::string::npos) return "";
  const std::string name = host.substr(slash + 1);
  std::string as_dos;
  if (utf8_to_cp437(name, as_dos) && cp437_upper(as_dos) == cp437_upper(last_dos_component(dos_path))) return "";
  return name;
}

// On the command line the boxes may not be seen (output piped, no terminal): the reason
// also goes to standard error, one line per refused, failed or kept entry, with the
// host name when the DOS name is an alias.
void tell_command_line(const char* what, const std::string& name, const std::string& host_name = "") {
  if (!extract_run.options.command_line_mode) return;
  std::string text = what;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::string host = host_name.empty() ? "" : " (" + host_name + ")";
  std::fprintf(stderr, "taq: %s: %s%s\n", text.c_str(), cp437_to_utf8(name).c_str(), host.c_str());
}

// The same for a target path: its alias's host name is looked up here.
void tell_target(const char* what, const std::string& path) {
  tell_command_line(what, upper(path), alias_host_name(path));
}

// Refuses an entry whose stored name could leave the target directory.
void refuse_unsafe(const char* why) {
  const std::string shown = printable(walk_state.name, std::strlen(walk_state.name));
  error_box_quiet(" Unsafe name refused ", shortened(shown, 40).c_str());
  tell_command_line((std::string("unsafe name refused (") + why + ")").c_str(), shown);
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", shown.c_str());
  std::string message = std::string("Unsafe name refused (") + why + ")";
  log_line(message.c_str());
}

// Whether `path` names the archive being read: truncating it would destroy the
// entries not yet extracted.
// Only a target whose last name is the archive's can be it: the full paths are compared
// then.
bool is_open_archive(const std::string& path) {
  const std::string archive_full = dos_full_path_kept(archive_state.current_archive);
  if (archive_full.empty() || cp437_upper(last_dos_component(path)) != last_dos_component(archive_full)) return false;
  return archive_full == dos_full_path(path.c_str());
}

// Refuses the current entry's target: error box with the target, log line, error counted.
void refuse_target(const char* line1, const char* log_message) {
  error_box_quiet(line1, shortened(upper(extract_run.target), 40).c_str());
  tell_target(line1, extract_run.target);
  log_line(log_message);
}

// A question box over columns 10..70, rows 7..12, after which the progress lines go
// on in the work window where they were: on the command line the box would leave the
// whole screen as the window, and the next lines would land over the boxes.
int ask_in_work_window(const char* title, const char* subject, const char* detail, const char* message,
                       const char* l0, int x0, const char* l1, int x1, const char* l2, int x2, const char* l3,
                       int x3) {
  int left, top, right, bottom;
  con_get_window(&left, &top, &right, &bottom);
  const int cx = con_where_x(), cy = con_where_y();
  const uint8_t attr = con_get_attr();
  const int answer =
      question_box_detailed(10, 70, 7, 12, title, subject, detail, message, l0, x0, l1, x1, l2, x2, l3, x3);
  con_window(left, top, right, bottom);
  con_text_attr(attr);
  con_goto(cx, cy);
  return answer;
}

target_result report_create_failure(const std::string& path) {
  error_box_quiet(" Can not create the file ", upper(path).c_str());
  tell_target(" Can not create the file ", path);
  ++progress.error_count;
  ++progress.files_processed;
  const int answer = ask_in_work_window(" Path ", shortened(upper(path), 30).c_str(), "",
                                        " Is Not Valid, CONTINUE ? ", "Yes", 25, "Cancel", 45, "", 0, "", 0);
  return answer == 0 ? target_failed : target_abort;
}

// Whether the entry just read is chosen: by the command line's masks, or by the panel.
bool entry_chosen(const char* stored) {
  if (extract_run.all_volumes) return true;
  if (extract_run.options.command_line_mode)
    return stored_name_matches(stored, file_spec.dir_filter, file_spec.name_mask, file_spec.ext_mask);
  const std::string name = upper(stored);
  for (int32_t i = 0; i <= extract_run.last_index && i < panel_count(); ++i) {
    const panel_entry& e = panel.entries[static_cast<size_t>(i)];
    const bool tried = extract_run.any_selected ? entry_selected(e) : i == panel.cursor_index;
    if (!tried) continue;
    char file_name[entry_file_name_size];
    entry_file_name(file_name, e, entry_is_directory(e));
    const std::string text = upper(std::string(panel.archive_path) + file_name);
    if (name.compare(0, text.size(), text) == 0) return true;
  }
  return false;
}

// Ends of the entry loop.
enum loop_end : int { loop_done = 0, loop_stopped = 1, loop_bad_header = 2, loop_damaged = 3 };

void show_enlisted(bool final) {
  const uint32_t count = final && extract_run.enlisted == 0 ? 1 : extract_run.enlisted;
  con_printf("%5ld files enlisted", static_cast<long>(count));
  con_puts(final ? "\r\n" : "\r");
}

target_result prepare_target(const char* stored_name, bool quietly);
bool ahead_active();
bool decoded_here();
bool dispatch_ahead(const char* name);
void skip_line(const char* name);
bool poll_after_entry();

// One pass over the catalogue: counting (the shell's first run) or processing.
loop_end entry_loop(bool counting) {
  if (begin_walk(false) != 0) return loop_bad_header;
  bool first = true;
  for (;;) {
    if (seek_next_entry() != 0) return loop_done;
    const int32_t position = dos_tell(archive_state.file);
    char name[catalogue_name_size] = {};
    if (read_entry(name) != 0) return chain_reached_end() ? loop_done : loop_damaged;
    walk_state.entry_position = static_cast<uint32_t>(position);
    std::memcpy(walk_state.name, name, sizeof name);
    const uint32_t length = walk_state.entry.entry_length;
    const bool is_comment = first && archive_state.commented;
    first = false;
    if (!is_comment) {
      if (!entry_chosen(name)) {
        if (!counting) skip_line(name);
      } else if (counting) {
        if (extract_run.enlisted % enlisted_step == 0) {
          ++extract_run.enlisted;
          show_enlisted(false);
        } else {
          ++extract_run.enlisted;
        }
        con_putch('\r');
      } else if (ahead_active() && !decoded_here()) {
        if (!dispatch_ahead(name)) return loop_stopped;
      } else {
        const target_result r = open_target(name);
        if (r == target_proceed) decode_entry();
        if (r == target_abort) return loop_stopped;
        if (r == target_skip || r == target_failed) volume_pass_over();
      }
    }
    if (!volume_moved_on()) step_next_offset(length);
    if (!counting && !poll_after_entry()) return loop_stopped;
  }
}

void clear_panel_marks() {
  for (panel_entry& e : panel.entries) set_entry_selected(e, false);
  panel.selected_count = 0;
  panel.selected_bytes = 0;
}

// The placement record of a free target, from its look until the entry goes to a worker.
std::shared_ptr<dos_placement> current_placement;

// Removes the temporary file of the entry being decoded, if there is one; the target
// keeps whatever it held.
void discard_current_output() {
  if (extract_run.temp_name[0])
    dos_discard_below(extract_run.output, extract_run.base, extract_run.relative, extract_run.temp_name);
  else if (extract_run.output >= 0)
    dos_close(extract_run.output);
  extract_run.output = -1;
  extract_run.temp_name[0] = '\0';
  current_placement.reset();
}

void abandon_ahead();

// The way out after a write fault or an abort: the entry being decoded and every entry
// decoded ahead leave no file behind.
void close_output() {
  abandon_ahead();
  discard_current_output();
}

// The decoded file takes the target's name, dated, when it is good; otherwise, or
// when that fails, it is removed and the target is left as it was. `stopped`: the run
// was stopped in the middle of this entry. `placed`: a worker already gave it the
// target's name (1), or did and then had to remove it (-1).
void finish_target(bool good, bool stopped, int placed = 0) {
  const entry_header& e = walk_state.entry;
  if (placed != 0) {
    extract_run.output = -1;
    extract_run.temp_name[0] = '\0';
    if (placed == 1 && good) return;
  } else if (good) {
    dos_set_ftime(extract_run.output, e.date, e.time);
    const int committed =
        dos_commit_below(extract_run.output, extract_run.base, extract_run.relative, extract_run.temp_name);
    extract_run.output = -1;  // closed either way
    if (committed == 0) {
      extract_run.temp_name[0] = '\0';
      return;
    }
  }
  discard_current_output();
  if (good) {
    error_box_quiet(" Can not create the file ", shortened(upper(extract_run.target), 40).c_str());
    log_line("Unable to replace the file");
  }
  const char* why = good ? " Can not create the file "
                    : stopped ? " Stopped in the middle, not written "
                              : " Entry failed its check, not written ";
  tell_target(why, extract_run.target);
}

// ---- Decoding ahead. With more than one thread, the entries chosen next are decoded
// on workers while this thread shows, in archive order, the lines of the entries
// before them: each worker decodes into the entry's temporary file (created here,
// where every question is asked); here the lines are drawn from the worker's progress
// points, the verdict given and the file dated and put in place.
// Whatever needs the screen for an entry (a question, a refusal, a key waiting) first
// lets every entry before it be shown, so boxes and lines come as with one thread.

// One entry for a worker to decode.
struct decode_item {
  int64_t offset = 0;               // next coded byte to read
  uint32_t read_cap = 0;            // the entry length field
  uint32_t expected_crc = 0;
  uint32_t unpacked_size = 0;
  int output = -1;                  // the temporary file (put in place on the main thread)
  // An entry whose target was free: the worker makes its file and gives it its name when
  // it is good (the main thread only notes it in the entry's turn).
  std::shared_ptr<dos_placement> place;
  int place_result = 0;             // dos_place's answer; 0 when not placed, 2 the name was taken
  // A large entry, whose lines follow the worker: the main thread waits until its file
  // is made (or not) before the first line, and a name taken at the end goes to the
  // usual commit in its turn, as with one thread.
  bool large = false;
  bool made = false;                // the worker tried to make the file (guarded by the pool)
  bool made_ok = false;             // and made it (guarded by the pool: the worker goes on writing the rest)
  // Results, read once the job is done.
  uint32_t crc_result = 0;
  uint32_t bytes_written = 0;
  bool decode_damaged = false;
  bool write_failed = false;
  bool redo_here = false;           // a failure the main thread must meet itself (its box, its exit)
};

// The work of one worker job: one entry large enough for its lines to move while it
// is decoded, or a batch of small ones (a job each would cost more in hand-overs than
// in decoding).
struct decode_job {
  worker_job work;
  engine_stream* stream = nullptr;  // the worker's, while it runs
  int archive = -1;                 // the archive's handle, read with dos_read_at
  engine_deliver_mode mode = deliver_test;
  std::vector<decode_item> items;
  decode_item* current = nullptr;   // the item being decoded
  uint32_t coded_bytes = 0;         // coded bytes of the items, for the batch's size
  bool submitted = false;
  size_t shown = 0;                 // items shown so far (main thread)
  bool reports_read = false;        // the host's reports were read since the job ended (main thread)
  std::atomic<bool> stop{false};    // the user stopped the run in the middle of this entry
};

// Small entries per job at most: a test run's batches are larger, since waking a worker
// for every few dozen entries costs the main thread more than it shows the entries in
// the meantime; an extracted entry holds an open file until it is shown.
constexpr size_t test_batch_items = 128;
constexpr size_t extract_batch_items = 32;
constexpr uint32_t batch_bytes = 131072;    // and coded bytes per job at most

size_t batch_items() { return extract_run.testing ? test_batch_items : extract_batch_items; }

// An entry whose lines are still to come, in archive order.
struct ahead_entry {
  std::string skip_name;            // not empty: only its " Skipping " line
  entry_header entry;
  char name[catalogue_name_size] = {};
  uint32_t position = 0;
  std::string target_key;           // the target path in capitals ("" when testing)
  char target[80] = {};
  char base[80] = {};
  char relative[80] = {};
  char temp_name[13] = {};
  decode_job* job = nullptr;        // owned by ahead.jobs
  size_t item = 0;                  // its item in the job
};

struct ahead_record {
  worker_pool pool;
  std::deque<std::unique_ptr<ahead_entry>> entries;
  std::deque<std::unique_ptr<decode_job>> jobs;  // in the order of their entries
  decode_job* open_batch = nullptr;              // the last job, still taking small entries
  std::unordered_map<std::string, int> targets;  // target keys of the entries in `entries`
  size_t limit = 0;                 // entries held at most (each may hold an open file)
};
ahead_record ahead;

bool ahead_active() { return pool_running(ahead.pool); }

int32_t read_coded(void* context, void* buffer, uint32_t count) {
  decode_job& j = *static_cast<decode_job*>(context);
  const int32_t n = dos_read_at(j.archive, j.current->offset, buffer, count);
  if (n > 0) j.current->offset += n;
  return n;
}

void decode_progress(void* context, int) {
  decode_job& j = *static_cast<decode_job*>(context);
  job_progress(j.work, *j.stream);
  if (j.stop.load()) j.stream->stop_requested = true;
}

// Tells the main thread, waiting to draw a large entry's first line, that its file was
// made or could not be.
void tell_made(decode_job& j, decode_item& item) {
  worker_pool& pool = *j.work.pool;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(pool.guard);
    item.made = true;
    item.made_ok = item.output >= 0;
    wake = pool.main_waiting;
  }
  if (wake) pool.job_changed.notify_all();
}

void decode_item_on_worker(engine_stream& s, decode_job& j, decode_item& item) {
  j.current = &item;
  if (item.place && item.output < 0) {
    item.output = item.large ? dos_place_create_free(*item.place) : dos_place_create(*item.place);
    if (item.output == -2) {
      item.place_result = 2;  // taken: asked about in its turn
      item.output = -1;
    } else if (item.output < 0) {
      item.redo_here = true;  // made on the main thread in its turn, where a failure is asked about
    }
    if (item.large) tell_made(j, item);
    if (item.output < 0) return;
  }
  stream_reset(s);
  s.output = engine_channel{};
  s.output.handle = item.output;
  s.expected_crc = item.expected_crc;
  s.read_cap = item.read_cap;
  entry_expand(s);
  item.crc_result = s.crc_result;
  item.bytes_written = s.bytes_written;
  item.decode_damaged = s.decode_damaged;
  item.write_failed = s.write_failed;
  item.redo_here = take_deferred_critical_error() || s.write_failed;
  // The test crc_verdict and finish_target make in the entry's turn.
  const bool good = !item.decode_damaged && item.crc_result == item.expected_crc &&
                    item.bytes_written == item.unpacked_size && !item.write_failed && !item.redo_here &&
                    !s.stop_requested;
  if (item.place && good) {
    item.place_result = dos_place(*item.place, item.output, item.large);
    if (item.place_result != 0) item.output = -1;  // closed
  }
}

void run_decode_job(engine_stream& s, worker_job& w) {
  decode_job& j = *static_cast<decode_job*>(w.data);
  j.stream = &s;
  s.hooks = engine_hooks{};
  s.hooks.context = &j;
  // Only a single large entry shows its progress (a batch holds small entries only,
  // whose steps are not drawn).
  if (j.items.size() == 1) s.hooks.progress = decode_progress;
  s.archive = engine_channel{};
  s.archive.read = read_coded;
  s.archive.ctx = &j;
  s.deliver_mode = j.mode;
  for (decode_item& item : j.items) decode_item_on_worker(s, j, item);
}


// Workers for this run when more than one thread is allowed. Volume sets stay on this
// thread (a split entry goes on in the next volume file), and so do runs with test
// faults armed, which count the writes in the order one thread makes them.
void start_ahead() {
  const int threads = worker_threads();
  if (threads <= 1 || faults_armed || archive_state.volume_index != 0 || volume_run.volumed) return;
  engine_stream& m = linked_stream();
  link_engine_settings(m, extract_run.options);
  // Enough to keep every worker busy; an extracted entry holds an open file meanwhile.
  ahead.limit = std::min<size_t>(static_cast<size_t>(threads) * batch_items() * 2, extract_run.testing ? 4096 : 256);
  worker_stream_settings& worker = ahead.pool.settings;
  worker.password_set = m.password_set;
  std::memcpy(worker.password, m.password, sizeof worker.password);
  worker.archive_enciphered = archive_state.enciphered != 0;
  worker.archive_password_check = archive_state.header.password_check;
  pool_start(ahead.pool, threads);
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit([] { abandon_ahead(); });  // a run that ends the program leaves no worker and no file
  }
}

std::string target_key(const std::string& path) { return cp437_upper(path); }

// Whether `path`, or a directory on its way, is the target of an entry still ahead:
// then that entry must be in place (or refused) before this one looks at the disk.
bool ahead_target_conflict(const std::string& path) {
  if (ahead.targets.empty()) return false;
  const std::string key = target_key(path);
  if (ahead.targets.count(key)) return true;
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] == '\\' && ahead.targets.count(key.substr(0, i))) return true;
  return false;
}

void forget_target(const ahead_entry& a) {
  if (a.target_key.empty()) return;
  auto it = ahead.targets.find(a.target_key);
  if (it != ahead.targets.end() && --it->second == 0) ahead.targets.erase(it);
}

void submit_job(decode_job& j) {
  if (j.submitted) return;
  j.submitted = true;
  if (ahead.open_batch == &j) ahead.open_batch = nullptr;
  pool_submit(ahead.pool, j.work);
}

decode_job& new_job() {
  auto j = std::make_unique<decode_job>();
  j->work.run = run_decode_job;
  j->work.data = j.get();
  j->archive = archive_state.file;
  j->mode = extract_run.testing ? deliver_test : deliver_write;
  ahead.jobs.push_back(std::move(j));
  return *ahead.jobs.back();
}

// Whether the entry just read is one whose lines move while it is decoded. Such an
// entry has a job of its own and its file is made and put in place here: a stop in
// the middle, which its lines may show after the worker is done, must find it unplaced.
bool entry_is_large() {
  return progress_step_drawn(extract_run.testing ? progress_test : progress_extract, walk_state.entry.unpacked_size);
}

// Entries tested below this size cost this thread less to decode than to hand to a
// worker and follow there (measured: even at 192-320 bytes, ahead from 384 on).
constexpr uint32_t tiny_test_size = 256;

// Whether the entry just read is decoded on this thread while workers run: a tiny
// entry in a test run when no entry is ahead of it, so its lines come in their turn.
bool decoded_here() {
  return extract_run.testing && ahead.entries.empty() && walk_state.entry.unpacked_size < tiny_test_size;
}

// The entry just read, whose target open_target prepared, goes to a worker: a large
// one in a job of its own, a small one into the batch being filled.
void queue_decode() {
  auto a = std::make_unique<ahead_entry>();
  const entry_header& e = walk_state.entry;
  a->entry = e;
  std::memcpy(a->name, walk_state.name, sizeof a->name);
  a->position = walk_state.entry_position;
  decode_item item;
  item.offset = static_cast<int64_t>(walk_state.entry_position) + entry_header_size + e.name_length;
  item.read_cap = e.entry_length;
  item.expected_crc = e.crc;
  item.unpacked_size = e.unpacked_size;
  const bool large = entry_is_large();
  item.large = large;
  if (!extract_run.testing) {
    item.output = extract_run.output;
    item.place = std::move(current_placement);
    a->target_key = target_key(extract_run.target);
    ++ahead.targets[a->target_key];
    std::memcpy(a->target, extract_run.target, sizeof a->target);
    std::memcpy(a->base, extract_run.base, sizeof a->base);
    std::memcpy(a->relative, extract_run.relative, sizeof a->relative);
    std::memcpy(a->temp_name, extract_run.temp_name, sizeof a->temp_name);
    extract_run.output = -1;  // the entry owns its file now
    extract_run.temp_name[0] = '\0';
  }
  if (item.place) {
    dos_placement_set_ftime(*item.place, e.date, e.time);
    dos_placement_begin(*item.place);
  }
  if (large && ahead.open_batch) submit_job(*ahead.open_batch);
  decode_job& j = large || !ahead.open_batch ? new_job() : *ahead.open_batch;
  a->job = &j;
  a->item = j.items.size();
  j.items.push_back(item);
  j.coded_bytes += e.entry_length;
  if (large || j.items.size() >= batch_items() || j.coded_bytes >= batch_bytes)
    submit_job(j);
  else
    ahead.open_batch = &j;
  ahead.entries.push_back(std::move(a));
}

// Every entry ahead is dropped: workers stopped, files closed and removed.
void abandon_ahead() {
  pool_stop(ahead.pool);
  for (auto& a : ahead.entries) {
    const int output = a->job ? a->job->items[a->item].output : -1;
    if (a->job && a->job->items[a->item].place) {
      // Placed ahead of its line: the run never reached it, so neither does the disk.
      const decode_item& item = a->job->items[a->item];
      dos_placement_undo(*item.place);
      if (item.place_result != 0 || item.output < 0) continue;  // removed again, or never made
    }
    if (a->temp_name[0])
      dos_discard_below(output, a->base, a->relative, a->temp_name);
    else if (output >= 0)
      dos_close(output);
  }
  ahead.entries.clear();
  ahead.jobs.clear();
  ahead.open_batch = nullptr;
  ahead.targets.clear();
}

struct point_context {
  engine_stream* stream;
  int kind;
  decode_job* job;
  bool stopped = false;  // the abort poll in the middle of the entry said stop
};

// One step of a large entry, with the poll that follows every chunk: a stop ends the
// entry where it stands, as it does with one thread.
void show_point(const progress_point& p, void* context) {
  point_context& c = *static_cast<point_context*>(context);
  if (!progress_step_drawn(c.kind) || c.stopped) return;
  apply_point(*c.stream, p);
  show_progress(0, c.kind);
  if (abort_query_in_file(abort_message()) == 1) {
    c.stopped = true;
    c.job->stop = true;
  }
}

// The entry's line before it is decoded. A small entry's last line says all it would
// (it is over before it could be read), unless a volume change may print between them.
// The extract line is always drawn: its first drawing is what moves past the last
// column, where the previous verdict left the cursor, onto a row of its own (the test
// line writes its label twice for the same reason).
void show_first_line(int kind) {
  if (kind == progress_extract || progress_step_drawn(kind) || archive_state.volume_index != 0)
    show_progress(0, kind);
}

void begin_entry_lines(const entry_header& e) {
  progress.unpacked_size = e.unpacked_size;
  // Shown and logged with its control characters made visible, so a hostile name
  // cannot move the cursor or break the log's lines.
  const size_t length = std::min(std::strlen(walk_state.name), sizeof progress.bare_name - 1);
  printable_into(progress.bare_name, walk_state.name, length);
  progress.bare_name[length] = '\0';
  progress.stored_path[0] = '\0';
  reset_active_bar(0x8E);
}

// Waits until the worker tried to make a large entry's file; true when it did.
bool wait_until_made(decode_job& j, const decode_item& item) {
  worker_pool& pool = ahead.pool;
  std::unique_lock<std::mutex> lock(pool.guard);
  pool.main_waiting = true;
  pool.job_changed.wait(lock, [&] { return item.made || j.work.done; });
  pool.main_waiting = false;
  return item.made && item.made_ok;
}

// Shows one entry ahead as decode_entry would have: its lines as the worker's points
// come, the verdict, the file put in place. False when the user stopped the run.
bool show_ahead_entry(ahead_entry& a) {
  if (!a.skip_name.empty()) {
    con_printf(" Skipping  %s \r\n", a.skip_name.c_str());
    return true;
  }
  forget_target(a);
  const entry_header saved_entry = walk_state.entry;
  char saved_name[catalogue_name_size];
  std::memcpy(saved_name, walk_state.name, sizeof saved_name);
  const uint32_t saved_position = walk_state.entry_position;
  walk_state.entry = a.entry;
  std::memcpy(walk_state.name, a.name, sizeof a.name);
  walk_state.entry_position = a.position;
  std::memcpy(extract_run.target, a.target, sizeof a.target);
  std::memcpy(extract_run.base, a.base, sizeof a.base);
  std::memcpy(extract_run.relative, a.relative, sizeof a.relative);
  std::memcpy(extract_run.temp_name, a.temp_name, sizeof a.temp_name);
  a.temp_name[0] = '\0';
  decode_job& j = *a.job;
  submit_job(j);
  const int kind = extract_run.testing ? progress_test : progress_extract;
  begin_entry_lines(a.entry);
  engine_stream& s = linked_stream();
  link_engine_settings(s, extract_run.options);
  stream_reset(s);
  s.expected_crc = a.entry.crc;
  // A file the worker makes may not be made (or, for a small entry, its name be taken):
  // the entry is then done again here, asked about or refused before any line, as one
  // thread does. So its first line waits: a small entry's (whose steps are not drawn)
  // until the job ends, a large entry's until the worker made its file.
  bool first_drawn = false;
  if (!j.items[a.item].place) {
    show_first_line(kind);
    first_drawn = true;
  } else if (j.items[a.item].large && wait_until_made(j, j.items[a.item])) {
    show_first_line(kind);
    first_drawn = true;
  }
  point_context context{&s, kind, &j};
  size_t seen = 0;
  pool_follow(ahead.pool, j.work, seen, show_point, &context);
  decode_item& item = j.items[a.item];
  extract_run.output = item.output;
  item.output = -1;
  // A file the worker was to make and did not, or removed again, has no temporary name.
  if (item.place && extract_run.output < 0 && (item.place_result == 0 || item.place_result == 2))
    extract_run.temp_name[0] = '\0';
  if (item.place) {
    // The job has ended: one reading of the host's reports serves all its entries.
    dos_placement_end(*item.place, !j.reports_read);
    j.reports_read = true;
  }
  bool go_on = true;
  if (item.redo_here || j.work.dropped || item.place_result == 2) {
    // Done again here, where the critical-error box may ask and a write fault ends
    // the run as it does with one thread.
    discard_current_output();
    const target_result r = open_target(walk_state.name);
    if (r == target_proceed) decode_entry();
    go_on = r != target_abort;
  } else {
    if (!first_drawn) show_first_line(kind);
    if (!context.stopped) {
      s.crc_result = item.crc_result;
      s.bytes_written = item.bytes_written;
      s.decode_damaged = item.decode_damaged;
    }  // else the entry ends with the bytes of the last step shown: not whole, not good
    ++progress.files_processed;
    show_progress(0, kind);
    const bool good = crc_verdict();
    const bool keep = good && !item.write_failed && !context.stopped;
    if (item.place_result == 1 && !keep) {
      // The worker made the same test; should they ever differ, the line decides.
      dos_placement_undo(*item.place);
      item.place_result = -1;
    }
    if (j.mode == deliver_write) finish_target(keep, context.stopped, item.place_result);
  }
  if (++j.shown == j.items.size() && !ahead.jobs.empty() && ahead.jobs.front().get() == &j) ahead.jobs.pop_front();
  walk_state.entry = saved_entry;
  std::memcpy(walk_state.name, saved_name, sizeof saved_name);
  walk_state.entry_position = saved_position;
  return go_on;
}

bool job_done(const decode_job& job) {
  if (!job.submitted) return false;
  std::lock_guard<std::mutex> lock(ahead.pool.guard);
  return job.work.done;
}

// Shows the entries ahead that are done, in order (`all`: every one, waiting for each;
// a full queue also waits for its first), each followed by the poll that follows an
// entry. False when the user stopped the run (everything ahead is then dropped).
bool show_ahead(bool all) {
  while (!ahead.entries.empty()) {
    ahead_entry& a = *ahead.entries.front();
    const bool must = all || ahead.entries.size() >= ahead.limit;
    if (!must && a.job && !job_done(*a.job)) break;
    const bool go_on = show_ahead_entry(a);
    ahead.entries.pop_front();
    if (!go_on || abort_query(abort_message(), false) == 1) {
      abandon_ahead();
      return false;
    }
  }
  return true;
}

// A chosen entry while decoding ahead: prepared quietly and queued, or, when it needs
// the screen, prepared after every entry before it was shown. False: stop the run.
bool dispatch_ahead(const char* name) {
  target_result r = prepare_target(name, true);
  if (r == target_needs_screen) {
    if (!show_ahead(true)) return false;
    r = open_target(name);
  }
  if (r == target_abort) return false;
  if (r == target_proceed) queue_decode();
  return true;
}

// The " Skipping " line, behind the entries ahead when there are any.
void skip_line(const char* name) {
  const std::string shown = printable(name, std::strlen(name));
  if (!ahead_active() || ahead.entries.empty()) {
    con_printf(" Skipping  %s \r\n", shown.c_str());
    return;
  }
  auto a = std::make_unique<ahead_entry>();
  a->skip_name = shown;
  ahead.entries.push_back(std::move(a));
}

// The poll after an entry. While decoding ahead, the entries done are shown first; a
// key waiting lets every entry ahead be shown before its box. False: stop the run.
bool poll_after_entry() {
  if (!ahead_active() || ahead.entries.empty()) return abort_query(abort_message(), false) != 1;
  if (input_is_script() || !key_waiting()) return show_ahead(false);
  if (!show_ahead(true)) return false;
  return abort_query(abort_message(), false) != 1;
}

// open_target's steps. `quietly`: the step is taken only as far as it needs neither
// the screen nor an answer (no box, no question, no poll with a key waiting, no line);
// otherwise it returns target_needs_screen, having shown nothing and left no file.
target_result prepare_target(const char* stored_name, bool quietly) {
  if (extract_run.testing) return target_proceed;
  const char* why = nullptr;
  if (!stored_name_safe(stored_name, walk_state.entry.name_length, &why)) {
    if (quietly) return target_needs_screen;
    refuse_unsafe(why);
    return target_skip;
  }
  const std::string dir = target_directory();
  const run_options& o = extract_run.options;
  const std::string relative = o.with_paths ? std::string(stored_name) : last_component(stored_name);
  const std::string path = dir + relative;
  if (quietly && (ahead_target_conflict(path) || (!input_is_script() && key_waiting()))) return target_needs_screen;
  std::snprintf(extract_run.target, sizeof extract_run.target, "%s", path.c_str());
  create_target_levels(dir);
  if (o.with_paths) create_stored_levels(dir, relative);
  if (!quietly && abort_query("Abort Extracting ?", false) == 1) return target_abort;
  if (is_open_archive(path)) {
    if (quietly) return target_needs_screen;
    refuse_target(" Can not overwrite the archive ", "Refused: the target is the archive being read");
    return target_skip;
  }
  const std::string base = base_directory();
  if (path.size() > static_cast<size_t>(dos_path_max) || base.size() >= sizeof extract_run.base)
    return quietly ? target_needs_screen : report_create_failure(path);
  std::snprintf(extract_run.base, sizeof extract_run.base, "%s", base.c_str());
  std::snprintf(extract_run.relative, sizeof extract_run.relative, "%s", relative.c_str());
  // The temporary file is made at once (or by the worker, below): a name not taken yet
  // (the common case) costs one walk. A link, a directory, a device or a read-only file
  // in the target's place is never replaced (as it could not be overwritten) and is not
  // asked about.
  int there = 0;
  const bool may_keep = !o.assume_yes && o.overwrite_mode != answer_yes;
  if (quietly) {
    // Decoded ahead: a free target's file is made and put in place by the worker (only
    // looked at here); a taken one is asked about in its turn, or kept by o-.
    if (dos_reserve_below(base.c_str(), relative.c_str(), &there, &current_placement) != 0) return target_needs_screen;
    if (current_placement) {
      extract_run.output = -1;
      std::snprintf(extract_run.temp_name, sizeof extract_run.temp_name, "%s",
                    dos_placement_temp_name(*current_placement));
      return target_proceed;
    }
    if (there == 1 && may_keep) return o.overwrite_mode == answer_no ? target_skip : target_needs_screen;
  }
  extract_run.output = dos_create_temp_below(base.c_str(), relative.c_str(), extract_run.temp_name, &there);
  if (extract_run.output < 0) return quietly ? target_needs_screen : report_create_failure(path);
  if (there == 1 && may_keep && quietly) {
    discard_current_output();
    return o.overwrite_mode == answer_no ? target_skip : target_needs_screen;
  }
  if (there == 1 && may_keep) {
    // Nothing of ours stays in the directory while the question waits.
    discard_current_output();
    switch (overwrite_decision(path.c_str())) {
      case answer_no: return target_skip;
      case answer_cancel: return target_abort;
      default: break;
    }
    extract_run.output = dos_create_temp_below(base.c_str(), relative.c_str(), extract_run.temp_name, nullptr);
    if (extract_run.output < 0) return report_create_failure(path);
  }
  return target_proceed;
}

void print_summary() {
  uint32_t processed = progress.files_processed;
  if (extract_run.comment_counted && processed > 0) --processed;
  con_printf(" Done, %ld file(s) processed", static_cast<long>(processed));
  con_printf(", %u error(s), ", static_cast<unsigned>(progress.error_count));
  elapsed_line(extract_run.start_ticks);
}

// The `process` of run_inserted_files: open_target, then decode_entry when it says
// proceed. False when it says abort.
bool extract_volume_entry(const char* stored_name) {
  const target_result r = open_target(stored_name);
  if (r == target_proceed) decode_entry();
  return r != target_abort;
}

// In the shell: whether the archive panel offers something to test or extract.
bool shell_has_work() {
  if (panel.view != archive_view) return false;
  if (!archive_panel_offers_work()) {
    error_box("There is nothing to do", "");
    return false;
  }
  return true;
}

// The front ends' common part: the progress screen around the driver.
void run_front_end(bool testing, const run_options& options) {
  extract_run.testing = testing;
  open_progress_screen(testing ? testing_title : extracting_title);
  run_extract(archive_state.current_archive, panel.last_index, options);
  close_progress_screen();
  extract_run.testing = false;
}

// The shell's " Extract Files To " box: the target directory and the path check box,
// which become the run's options.
bool ask_target(run_options& options) {
  static char last[edit_line_buffer] = {};
  char typed[edit_line_buffer] = {};
  const std::string current = last[0] ? std::string(last) : dos_current_dir_slash();
  set_whole_window();
  open_box(2, 6, 77, 12, 0x7F, 0x7E, " Extract Files To ", 5, true);
  dialog_layout.check_x = 27;
  dialog_layout.check_y = 11;
  dialog_layout.check_width = 24;
  dialog_layout.check_state = 0;
  draw_check_line(dialog_layout.check_x, dialog_layout.check_y, "Xtract with PathNames", false);
  const int accepted = edit_line(4, 7, 71, typed, false, last, current.c_str(), check_and_buttons, true, false, false, false);
  const bool with_paths = dialog_layout.check_state == 1;
  dialog_layout.check_state = no_check_box;
  close_box(2, 6, 77, 12, 5);
  if (accepted != 1) return false;
  const size_t length = std::strlen(typed);
  if (length >= sizeof options.extract_path) {
    error_box("The path is too long", "");
    return false;
  }
  std::memcpy(options.extract_path, typed, length + 1);
  options.with_paths = with_paths ? 1 : 0;
  return true;
}

}  // namespace

bool stored_name_safe(const char* name, size_t length, const char** why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (length == 0 || std::strlen(name) != length) return refuse("NUL in name");
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return refuse("control character");
    if (c == ':') return refuse("drive");
    if (c == '/' || c == '*' || c == '?') return refuse("character not allowed in names");
  }
  if (name[0] == '\\') return refuse("leading backslash");
  size_t start = 0;
  while (start <= length) {
    const char* end = std::strchr(name + start, '\\');
    const size_t stop = end ? static_cast<size_t>(end - name) : length;
    const std::string part(name + start, stop - start);
    if (part.empty()) return refuse("empty component");
    if (part == "." || part == "..") return refuse("dot component");
    start = stop + 1;
  }
  return true;
}

overwrite_answer overwrite_decision(const char* path) {
  run_options& o = extract_run.options;
  if (o.assume_yes) return answer_yes;
  int answer = o.overwrite_mode;
  if (o.overwrite_mode == 3) {
    const std::string host = alias_host_name(path);
    std::string detail;
    if (!host.empty()) {
      std::string host_dos;
      utf8_to_cp437(host, host_dos);  // characters without a DOS form are shown as "?"
      detail = upper(last_dos_component(path)) + " (" + host_dos + ")";
    }
    answer = ask_in_work_window(" Exist ", upper(path).c_str(), detail.c_str(), "Already Exists, OVERWRITE ?", "Yes",
                                14, "No", 27, "All", 40, "Cancel", 53);
    // Esc is a cancel key: it keeps the file, as No does. So does a script whose input
    // has run out (every key read is then Esc), which must not pass unnoticed.
    if (answer == question_escaped) {
      if (input_exhausted()) {
        tell_command_line("no answer (input ended), existing file kept", upper(path), host);
        note_failure();
      }
      answer = answer_no;
    }
  }
  if (answer == answer_all) o.assume_yes = 1;  // for the rest of this run
  if (answer < answer_yes || answer > answer_cancel) return answer_yes;
  return static_cast<overwrite_answer>(answer);
}

target_result open_target(const char* stored_name) { return prepare_target(stored_name, false); }

void decode_entry() {
  const entry_header e = walk_state.entry;
  const int kind = extract_run.testing ? progress_test : progress_extract;
  begin_entry_lines(e);
  engine_stream& s = linked_stream();
  link_engine_settings(s, extract_run.options);
  stream_reset(s);
  const engine_deliver_mode mode = progress.showing      ? deliver_comment
                                   : extract_run.testing ? deliver_test
                                                         : deliver_write;
  link_engine_for_expanding(s, archive_state.file, mode == deliver_write ? extract_run.output : -1, mode, e.crc,
                            e.entry_length);
  volume_reader_link(s);
  dos_seek(archive_state.file, static_cast<int32_t>(walk_state.entry_position + entry_header_size + e.name_length),
           seek_set);
  show_first_line(kind);
  entry_expand(s);
  ++progress.files_processed;
  show_progress(0, kind);
  const bool good = crc_verdict();
  if (mode == deliver_write && extract_run.output >= 0) finish_target(good && !s.write_failed && !s.stop_requested, s.stop_requested);
}

int run_extract(const char* archive_name, int32_t last_index, const run_options& options) {
  const bool testing = extract_run.testing;
  extract_run_reset();
  extract_run.testing = testing;
  extract_run.options = options;
  run_options& o = extract_run.options;
  made = made_levels{};
  extract_run.start_ticks = bios_ticks();
  flush_keys();
  pointer_hide();
  extract_run.any_selected = panel.selected_count > 0;
  progress_reset();
  const close_output_scope owned(close_output);
  if (!o.command_line_mode) o.assume_yes = 0;  // the y switch exists only on the command line
  if (testing) o.extract_path[0] = '\0';
  const size_t target_length = std::strlen(o.extract_path);
  if (target_length > 0 && target_length < sizeof o.extract_path - 1 && o.extract_path[target_length - 1] != '\\') {
    o.extract_path[target_length] = '\\';  // the progress lines and the targets take it as a directory
    o.extract_path[target_length + 1] = '\0';
  }
  std::snprintf(progress.extract_path, sizeof progress.extract_path, "%s", o.extract_path);
  progress.with_paths = o.with_paths != 0;
  extract_run.last_index = last_index;

  con_printf("%s archive %s", testing ? " Testing " : "Extracting from ", upper(archive_name).c_str());
  if (o.extract_path[0]) con_printf(" to %s.", upper(o.extract_path).c_str());
  con_puts("\r\n");

  extract_run.all_volumes = volume_run.volumed && volume_run.mode == volume_mode_all;
  if (extract_run.all_volumes && volume_open_first() != 0) {
    print_summary();
    pointer_show();
    note_failure("the first volume cannot be opened");
    return 0;
  }
  if (begin_walk(false) != 0) {
    print_summary();
    pointer_show();
    note_failure("the archive header is damaged");
    return 0;
  }
  extract_run.comment_counted = show_comment(!testing, o) == 1;
  if (!o.command_line_mode && !archive_state.volume_index) {
    entry_loop(true);
    show_enlisted(true);
    if (extract_run.enlisted == 0) extract_run.enlisted = 1;
    progress.files_to_do = extract_run.enlisted;
  }
  start_ahead();
  loop_end end = volume_run.volumed && !extract_run.all_volumes
                           ? (run_inserted_files(extract_volume_entry, abort_message()) ? loop_stopped
                              : volume_run.chain_broken                                 ? loop_damaged
                                                                                        : loop_done)
                           : entry_loop(false);
  if (end != loop_stopped && !show_ahead(true)) end = loop_stopped;
  close_output();
  clear_panel_marks();
  if (end == loop_damaged) ++progress.error_count;  // the summary counts the damage as an error
  print_summary();
  if (!o.command_line_mode) wait_key_or_click();
  pointer_show();

  if (end == loop_bad_header) note_failure("the archive header is damaged");
  else if (end == loop_damaged) note_failure((std::string("the archive is damaged: ") + chain_damage_reason()).c_str());
  else if (end == loop_stopped || progress.error_count > 0) note_failure();
  return end == loop_bad_header ? 0 : 1;
}

bool archive_panel_offers_work() {
  const panel_entry* cursor = panel_at(panel.cursor_index);
  return panel.selected_count != 0 || (cursor && !entry_is_parent(*cursor));
}

void test_dialog() {
  if (!settings.command_line_mode && !shell_has_work()) return;
  if (!volume_prepare_run()) return;
  run_front_end(true, options_from_settings());
  volume_finish_run();
}

void extract_dialog() {
  if (!settings.command_line_mode && !shell_has_work()) return;
  if (!volume_prepare_run()) return;
  run_options options = options_from_settings();
  if (!options.command_line_mode && !ask_target(options)) return;
  run_front_end(false, options);
  volume_finish_run();
}
