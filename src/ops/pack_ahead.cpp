// Packs chosen files on worker threads into entry images in memory and appends them to
// the archive in the order chosen, with the lines one thread draws.
#include "ops/pack_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/format.h"
#include "frame/progress.h"
#include "ops/engine_link.h"
#include "ops/worker_pool.h"
#include "platform/dos_files.h"
#include "platform/faults.h"
#include "platform/threads.h"
#include "platform/video.h"
#include "screen/boxes.h"

namespace {

constexpr uint8_t bar_text_attr = 0x8E;       // the Active bar's text, as the storing step resets it
// Files up to this size are read whole here and packed in batches; larger ones are read
// by their worker, a piece at a time, so that what is held ahead is their images only.
constexpr uint32_t whole_file_limit = 131072;
constexpr uint64_t bytes_budget = 40u << 20;  // file and entry bytes held in memory ahead at most
// A larger file's image keeps this much in memory; the rest goes to an unnamed
// temporary file of its own, copied into the archive when its turn comes.
constexpr size_t image_memory_cap = 256u << 10;
constexpr size_t batch_files = 32;            // small files per job at most
constexpr uint32_t batch_bytes = 262144;      // and their bytes at most
// The archive's bytes are sent on to the disk a stretch at a time as they are written,
// so that the flush that makes the finished archive durable has little left to wait for.
constexpr int64_t writeback_stretch = 1 << 20;

// A platform handle closed when its owner goes, on whichever thread that is.
struct owned_handle {
  int handle = -1;
  owned_handle() = default;
  owned_handle(owned_handle&& other) noexcept : handle(std::exchange(other.handle, -1)) {}
  owned_handle& operator=(owned_handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle = std::exchange(other.handle, -1);
    }
    return *this;
  }
  ~owned_handle() { reset(); }
  void reset() {
    if (handle >= 0) dos_close(handle);
    handle = -1;
  }
};

// One file: its bytes (or a handle its worker reads them from), then its entry as the
// archive will hold it.
struct packed_file {
  std::vector<uint8_t> source;  // the file's bytes (freed once packed), when read whole here
  size_t source_at = 0;
  owned_handle reader;          // else the file, read by the worker and closed once read
  std::vector<uint8_t> image;   // entry header, name and coded data: the first memory_cap bytes
  size_t memory_cap = SIZE_MAX;
  owned_handle spill;           // the image's bytes from memory_cap on (unnamed temporary file)
  size_t image_at = 0;          // the engine's write position in the image
  size_t image_size = 0;
  bool changed = false;         // the file was not its length at opening when the worker read it
  bool stopped = false;         // its worker stopped part way, told to by the user
  // A file the walk met, opened by its worker (in the directory held below, by its host
  // name, checked against what the walk found); `redo` when that failed, so the file is
  // opened and stored on this thread in its turn, as the pass would have.
  bool deferred = false, redo = false;
  // Found by the counting pass and read then: in its turn it is packed from the image
  // only when the file is still as its worker opened it (`stamp`).
  bool foreseen = false;
  dos_file_stamp stamp;
  std::shared_ptr<owned_handle> dir;
  std::string host_name;
  dos_find_data found{};
  store_step store = nullptr;
  // Or a file located by its path (dir null), which `redo_here` takes over in its turn
  // when its worker cannot open or read it as it was located.
  dos_located_file located;
  std::function<void()> redo_here;
  std::string stored_path, bare_name, name;
  bool stays = false;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;
  progress_point last;          // the counters when the entry was complete
  uint32_t steps = 0;           // chunks read: the storing step polls after each
  bool write_failed = false;
  uint64_t held = 0;            // bytes counted against the budget
};

struct pack_job {
  worker_job work;
  engine_stream* stream = nullptr;
  std::vector<packed_file> files;
  packed_file* current = nullptr;
  uint32_t bytes = 0;
  bool submitted = false;
  size_t shown = 0;
  std::atomic<bool> stop{false};  // the user stopped the run while this job's file was followed
};

// Writeback of a stretch of the archive, started on a worker so that this thread goes on
// writing: one at a time, a later stretch waits for the one before.
struct writeback_job {
  worker_job work;
  int output = -1;
  int64_t offset = 0, count = 0;
  bool submitted = false;
};

// A file ahead, in the order chosen.
struct ahead_file {
  pack_job* job;                 // null for a report of the pass
  size_t index;
  std::function<void()> report;  // that report, made in its turn
};

struct pack_ahead_record {
  worker_pool pool;
  std::deque<std::unique_ptr<pack_job>> jobs;
  std::deque<ahead_file> files;
  // Files the counting pass found, packed while it goes on, in the order found: each is
  // taken into `files` when the packing pass meets it, and one it never meets is not
  // written. `foreseen_at` finds a stored name's place (counted from the first ever).
  std::deque<ahead_file> foreseen;
  std::unordered_map<std::string, uint64_t> foreseen_at;
  uint64_t foreseen_first = 0;  // the place of foreseen.front()
  size_t settled = 0;           // foreseen files whose budget counts their image only
  bool foreseeing = false;      // the counting pass is going on with workers started
  pack_job* open_batch = nullptr;
  uint64_t held = 0;
  size_t limit = 0;  // files ahead at most
  int threaded_threads = 1;  // threads for each file parsed on several cores
  int output = -1;
  int64_t written_back = 0;       // the output's position up to which writeback was started
  int64_t since_writeback = 0;    // image bytes appended since then
  writeback_job writeback;
  std::string output_path;  // spilled images are made beside it
  stored_step stored = nullptr;
  int* abort_state = nullptr;  // the run's abort state: set when the user confirms a stop
  bool exit_hook = false;
  bool writing = false;  // write_first is drawing: the screen hook must not start another
  // The run stopped or failed while files were ahead: what is chosen after that is dropped.
  bool ended = false;
};
pack_ahead_record ahead;

// The file's bytes, no further than its length at opening (as the storing step reads).
int32_t read_source(void* context, void* buffer, uint32_t count) {
  packed_file& f = *static_cast<pack_job*>(context)->current;
  if (f.reader.handle >= 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, f.size - f.source_at));
    const int32_t n = want ? dos_read_at(f.reader.handle, static_cast<int64_t>(f.source_at), buffer, want) : 0;
    if (n > 0) f.source_at += static_cast<size_t>(n);
    return n;
  }
  const size_t n = std::min<size_t>(count, f.source.size() - f.source_at);
  std::memcpy(buffer, f.source.data() + f.source_at, n);
  f.source_at += n;
  return static_cast<int32_t>(n);
}

int32_t write_image(void* context, const void* data, uint32_t count) {
  packed_file& f = *static_cast<pack_job*>(context)->current;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t at = f.image_at, left = count;
  if (at < f.memory_cap) {
    const size_t n = std::min(left, f.memory_cap - at);
    if (f.image.size() < at + n) f.image.resize(at + n);
    std::memcpy(f.image.data() + at, bytes, n);
    at += n;
    bytes += n;
    left -= n;
  }
  if (left && (f.spill.handle < 0 || dos_write_at(f.spill.handle, static_cast<int64_t>(at - f.memory_cap), bytes,
                                                  static_cast<uint32_t>(left)) != static_cast<int32_t>(left)))
    return -1;
  f.image_at = at + left;
  f.image_size = std::max(f.image_size, f.image_at);
  return static_cast<int32_t>(count);
}

int32_t seek_image(void* context, int32_t offset, int origin) {
  packed_file& f = *static_cast<pack_job*>(context)->current;
  const int64_t base = origin == seek_set ? 0 : origin == seek_cur ? static_cast<int64_t>(f.image_at)
                                                                   : static_cast<int64_t>(f.image_size);
  const int64_t at = base + offset;
  if (at < 0 || at > static_cast<int64_t>(f.image_size)) return -1;
  f.image_at = static_cast<size_t>(at);
  return static_cast<int32_t>(at);
}

void pack_progress(void* context, int) {
  pack_job& j = *static_cast<pack_job*>(context);
  if (j.stop.load(std::memory_order_relaxed)) j.stream->stop_requested = true;  // as the storing step's poll stops it
  ++j.current->steps;
  if (j.files.size() == 1) job_progress(j.work, *j.stream);  // a large file's lines follow it live
}

// A file that shrank while it was read: the entry's header says what was packed and
// checksummed (the engine wrote the length the file had at opening), as the storing
// step makes it say.
void record_bytes_packed(packed_file& f, uint32_t packed) {
  if (f.image.size() < entry_header_size) return;
  entry_header e = entry_from_bytes(f.image.data());
  e.unpacked_size = packed;
  seal_entry(e);
  entry_to_bytes(e, f.image.data());
}

// The worker's open of a file the walk met, and the whole read of a short one: false
// when the file is not the one found (another file, another length) or cannot be opened
// or read.
bool open_deferred(packed_file& f) {
  owned_handle h;
  h.handle = f.dir ? dos_open_in(f.dir->handle, f.host_name, true) : dos_open_located(f.located);
  uint16_t date = 0, time = 0;
  if (h.handle < 0 || !dos_same_found(h.handle, f.found) || dos_size_at_open(h.handle) != static_cast<int64_t>(f.size) ||
      dos_ftime_at_open(h.handle, &date, &time) != 0 || date != f.date || time != f.time ||
      (f.foreseen && !dos_stamp_at_open(h.handle, &f.stamp)))
    return false;
  if (f.memory_cap != SIZE_MAX) {  // read by the engine a piece at a time
    f.reader = std::move(h);
    return true;
  }
  f.source.resize(static_cast<size_t>(f.size) + 1);
  if (dos_read_at(h.handle, 0, f.source.data(), f.size + 1) != static_cast<int32_t>(f.size)) return false;
  f.source.resize(f.size);
  return true;
}

// Files ahead from this size are parsed on several cores: at most this many at once, on
// this many threads each, through this much of the file at a time (measured on a tree of
// libraries and programs whose largest files are 25-34 MB).
constexpr uint32_t threaded_size = 16u << 20;
constexpr int threaded_files = 2;
constexpr int threaded_threads = 5;
constexpr uint32_t threaded_segment = 3u << 19;  // 1.5 MB
static_assert(threaded_files == 2, "the counting pass keeps the two largest sizes");

// The places on several cores. The run's largest files have the first claim: another
// file takes a place only while more are free than largest files are still to start.
struct threaded_places {
  std::mutex guard;
  uint32_t largest_from = UINT32_MAX;  // the run's largest files are this size or more
  int largest_to_start = 0;
  int taken = 0;
};
threaded_places places;

bool take_threaded_place(uint32_t size) {
  if (size < threaded_size) return false;
  std::lock_guard<std::mutex> lock(places.guard);
  const bool largest = size >= places.largest_from;
  if (largest && places.largest_to_start > 0) --places.largest_to_start;
  const int free_places = threaded_files - places.taken;
  if (free_places == 0 || (!largest && free_places <= places.largest_to_start)) return false;
  ++places.taken;
  return true;
}

void give_threaded_place() {
  std::lock_guard<std::mutex> lock(places.guard);
  --places.taken;
}

void run_pack_job(engine_stream& s, worker_job& w) {
  pack_job& j = *static_cast<pack_job*>(w.data);
  j.stream = &s;
  s.hooks = engine_hooks{};
  s.hooks.context = &j;
  s.hooks.progress = pack_progress;
  for (packed_file& f : j.files) {
    j.current = &f;
    if (f.deferred && !open_deferred(f)) {
      f.redo = true;
      std::vector<uint8_t>().swap(f.source);
      continue;
    }
    f.image.reserve(std::min<size_t>(f.size / 2 + 256, f.memory_cap));
    stream_reset(s);
    s.source = engine_channel{};
    s.source.read = read_source;
    s.source.ctx = &j;
    s.archive = engine_channel{};
    s.archive.write = write_image;
    s.archive.seek = seek_image;
    s.archive.ctx = &j;
    s.stored_path = f.stored_path.c_str();
    s.bare_name = f.bare_name.c_str();
    s.entry_unpacked_size = f.size;
    s.entry_date = f.date;
    s.entry_time = f.time;
    s.previous_continuation = 0;
    // A large file on one worker would be the tail of the run; a smaller segment than
    // one file alone is given keeps the memory of two of them bounded.
    if (take_threaded_place(f.size)) {
      parallel_pack_options threads;
      threads.threads = ahead.threaded_threads;
      threads.segment_size = threaded_segment;
      entry_compress_parallel(s, threads);
      give_threaded_place();
    } else {
      entry_compress(s);
    }
    s.stored_path = s.bare_name = nullptr;
    f.last = point_of(s);
    f.write_failed = s.write_failed;
    f.stopped = s.stop_requested;
    std::vector<uint8_t>().swap(f.source);
    if (f.reader.handle >= 0 && !f.stopped) {
      f.changed = s.entry_source_size != f.size || dos_file_size(f.reader.handle) != static_cast<int64_t>(f.size);
      if (s.entry_source_size < f.size) record_bytes_packed(f, s.entry_source_size);
    }
    f.reader.reset();
  }
}

void submit(pack_job& j) {
  if (j.submitted) return;
  j.submitted = true;
  if (ahead.open_batch == &j) ahead.open_batch = nullptr;
  pool_submit(ahead.pool, j.work);
}

bool job_done(const pack_job& j) {
  if (!j.submitted) return false;
  std::lock_guard<std::mutex> lock(ahead.pool.guard);
  return j.work.done;
}

struct point_context {
  engine_stream* stream;
  pack_job* job;
  uint32_t steps = 0;    // steps shown
  bool stopped = false;  // the poll after a step said stop
};

// One step as the storing step's progress hook takes it: drawn when the file is large
// enough, then the poll in the middle of the file.
void show_step(point_context& c, const progress_point* p) {
  if (c.stopped) return;
  ++c.steps;
  if (p && progress_step_drawn(progress_add)) {
    apply_point(*c.stream, *p);
    show_progress(0, progress_add);
  }
  if (abort_query_in_file("Abort Compression") == 1) c.stopped = true;
}

// A stop while the worker still packs the file stops it there, as the storing step's
// poll stops the engine; a file already packed is written whole.
void show_point(const progress_point& p, void* context) {
  point_context& c = *static_cast<point_context*>(context);
  show_step(c, &p);
  if (c.stopped) c.job->stop.store(true, std::memory_order_relaxed);
}

void ignore_point(const progress_point&, void*) {}

// Jobs go in the order made, each once its worker is done with it and every file of it
// was written or passed over.
void release_jobs() {
  while (!ahead.jobs.empty()) {
    const pack_job& j = *ahead.jobs.front();
    if (j.shown < j.files.size() || (j.submitted && !job_done(j))) return;
    ahead.jobs.pop_front();
  }
}

// The first file ahead leaves the queue (its job too, once every file of it has).
void pop_first(pack_job& j, packed_file& f) {
  ahead.held -= f.held;
  std::vector<uint8_t>().swap(f.image);
  f.dir.reset();
  ahead.files.pop_front();
  ++j.shown;
  release_jobs();
}

// A file its worker could not open or read as the walk found it: opened and stored
// here, in its turn, with the report the pass gives when the open fails.
void store_here(pack_job& j, packed_file& f) {
  const std::string stored_path = f.stored_path, bare_name = f.bare_name, host_name = f.host_name;
  const std::shared_ptr<owned_handle> dir = f.dir;
  const store_step store = f.store;
  pop_first(j, f);  // `f` may go with its job
  std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", stored_path.c_str());
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", bare_name.c_str());
  store_opened(pack_source{dos_open_in(dir->handle, host_name, false), 0, 0, stored_path.c_str(), bare_name.c_str()},
               store);
}

void run_writeback(engine_stream&, worker_job& w) {
  const writeback_job& j = *static_cast<const writeback_job*>(w.data);
  dos_start_writeback(j.output, j.offset, j.count);
}

// Sends what was written since the last stretch on to the disk, unless the last is still
// on its way (then the next file's turn tries again, with a longer stretch).
void start_writeback() {
  writeback_job& w = ahead.writeback;
  if (w.submitted) {
    std::lock_guard<std::mutex> lock(ahead.pool.guard);
    if (!w.work.done) return;
  }
  w.work = worker_job{};
  w.work.run = run_writeback;
  w.work.data = &w;
  // From the output's position, which also counts what was stored here and, in an
  // update, the old entries copied.
  const int64_t end = dos_tell(ahead.output);
  w.output = ahead.output;
  w.offset = ahead.written_back;
  w.count = end - ahead.written_back;
  w.submitted = true;
  ahead.written_back = end;
  ahead.since_writeback = 0;
  pool_submit(ahead.pool, w.work);
}

// A file read while the counting pass went on: written from its image only when no
// write has changed it since its worker opened it; else it is read again, in its turn.
bool still_as_read(const packed_file& f) {
  dos_file_stamp now;
  return dos_stamp_in(f.dir->handle, f.host_name, &now) && now == f.stamp;
}

// Appends the first file ahead to the archive and shows its lines as the storing step
// does: the Active bar reset, a line per drawn step, the final line with the ratio.
void write_first() {
  ahead.writing = true;
  if (!ahead.files.front().job) {
    const std::function<void()> report = std::move(ahead.files.front().report);
    ahead.files.pop_front();
    report();
    ahead.writing = false;
    return;
  }
  const ahead_file next = ahead.files.front();
  pack_job& j = *next.job;
  submit(j);
  packed_file& f = j.files[next.index];
  if (f.deferred) {
    // Waits until the job is done (a file on a job of its own, as every foreseen one: the
    // whole file), then shows its points from the first below.
    size_t peek = 0;
    pool_follow(ahead.pool, j.work, peek, ignore_point, nullptr);
    if (f.foreseen && !f.redo) f.redo = !still_as_read(f);
    if (f.redo && f.redo_here) {
      const std::function<void()> redo = std::move(f.redo_here);
      pop_first(j, f);  // `f` may go with its job
      redo();
      ahead.writing = false;
      return;
    }
    if (f.redo) {
      store_here(j, f);
      ahead.writing = false;
      return;
    }
  }
  progress.unpacked_size = f.size;
  std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s", f.stored_path.c_str());
  std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", f.bare_name.c_str());
  reset_active_bar(bar_text_attr);
  engine_stream& s = linked_stream();
  stream_reset(s);
  point_context context{&s, &j};
  size_t seen = 0;
  pool_follow(ahead.pool, j.work, seen, show_point, &context);
  while (!context.stopped && context.steps < f.steps) show_step(context, nullptr);  // a batch's small file
  const size_t in_memory = std::min(f.image.size(), f.image_size);
  const int64_t spilled = static_cast<int64_t>(f.image_size - in_memory);
  const bool written = dos_write(ahead.output, f.image.data(), static_cast<uint32_t>(in_memory)) ==
                           static_cast<int32_t>(in_memory) &&
                       (spilled == 0 || dos_copy_range(f.spill.handle, 0, spilled, ahead.output) == spilled);
  f.spill.reset();
  ahead.since_writeback += static_cast<int64_t>(f.image_size);
  if (ahead.since_writeback >= writeback_stretch) start_writeback();
  if (f.write_failed || !written) {
    ahead.writing = false;
    pack_ahead_abandon();
    write_failure();  // as a coded write that fails: "Write fault." and the end of the run
  }
  apply_point(s, f.last);
  if (!f.stopped) progress.files_processed += 1;  // a file stopped part way was not processed
  show_progress(1, progress_add);
  if (context.stopped) {
    // Stopped in the middle of the file: it stays where it is, and what follows it is
    // dropped when the run stops.
    if (abort_query("Abort Compression", true) == 1) *ahead.abort_state = 1;
  } else if (f.changed) {
    // The entry holds exactly what was read and checksummed; the file itself stays
    // where it is, even in a move.
    if (ahead.stored) ahead.stored(f.name.c_str(), true);
    report_changed_while_packing(f.name.c_str());
  } else if (ahead.stored) {
    ahead.stored(f.name.c_str(), f.stays);
  }
  pop_first(j, f);
  ahead.writing = false;
}

// Files still being packed stop where they are: nothing of them will be written.
void stop_running_jobs() {
  for (const std::unique_ptr<pack_job>& j : ahead.jobs) j->stop.store(true, std::memory_order_relaxed);
}

// Drops the files foreseen that the packing pass has not taken (their jobs are done or
// dropped: the workers were stopped first).
void forget_foreseen() {
  ahead.foreseen.clear();
  ahead.foreseen_at.clear();
  ahead.foreseen_first = 0;
  ahead.settled = 0;
  ahead.foreseeing = false;
}

// The run was stopped: files chosen after the one that stopped it are not written.
void drop_rest() {
  ahead.ended = true;
  stop_running_jobs();
  pool_stop(ahead.pool);
  ahead.files.clear();
  forget_foreseen();
  ahead.jobs.clear();
  ahead.open_batch = nullptr;
  ahead.held = 0;
}

// The hook before every use of the screen: the files ahead come first.
void write_all() {
  if (ahead.writing) return;
  while (!ahead.files.empty()) {
    write_first();
    if (*ahead.abort_state) drop_rest();
  }
}

// Files that are done are written as the pass goes; a full queue or budget waits.
void write_done(uint64_t needed) {
  if (ahead.writing) return;
  while (!ahead.files.empty()) {
    const bool must = ahead.files.size() >= ahead.limit || ahead.held + needed > bytes_budget;
    if (!must && ahead.files.front().job && !job_done(*ahead.files.front().job)) break;
    write_first();
    if (*ahead.abort_state) drop_rest();
  }
}

}  // namespace

namespace {

// The directory of the walk's current search, held for the files of it put ahead.
struct held_directory {
  int search = 0;
  std::shared_ptr<owned_handle> dir;
};
held_directory walked;

bool may_start(const run_options& options) {
  return worker_threads() > 1 && !faults_armed && options.volume_index == 0;
}

void start_workers() {
  ahead.held = 0;
  ahead.limit = static_cast<size_t>(worker_threads()) * batch_files * 2;
  const engine_stream& m = linked_stream();
  worker_stream_settings& worker = ahead.pool.settings;
  worker.level = m.level;
  worker.password_set = m.password_set;
  std::memcpy(worker.password, m.password, sizeof worker.password);
  pool_start(ahead.pool, worker_threads());
  if (!ahead.exit_hook) {
    ahead.exit_hook = true;
    std::atexit(pack_ahead_abandon);  // a run that ends the program leaves no worker running
  }
}

}  // namespace

void pack_ahead_start_counting(const char* output_path, const run_options& options) {
  if (!may_start(options) || pool_running(ahead.pool)) return;
  ahead.output_path = output_path;
  start_workers();
  ahead.foreseeing = true;
}

void pack_ahead_start(int output, const char* output_path, const run_options& options, const uint32_t (&largest)[2],
                      stored_step stored, int* abort_state) {
  ahead.ended = false;
  if (!may_start(options) || (pool_running(ahead.pool) && !ahead.foreseeing)) return;
  if (ahead.foreseeing) {
    ahead.foreseeing = false;  // each file it found has a job of its own, started already
  } else {
    start_workers();
  }
  walked = held_directory{};
  ahead.output = output;
  ahead.written_back = dos_tell(output);
  ahead.since_writeback = 0;
  ahead.writeback.submitted = false;
  ahead.output_path = output_path;
  ahead.stored = stored;
  ahead.abort_state = abort_state;
  ahead.threaded_threads = std::min(threaded_threads, worker_threads());
  places.largest_from = std::max(largest[1], threaded_size);
  places.largest_to_start = (largest[0] >= threaded_size) + (largest[1] >= threaded_size);
  places.taken = 0;
  set_before_screen_use(write_all);
}

namespace {

// Puts a file ahead, on the list `into`: a job of its own when its steps are drawn,
// else into the open batch.
void queue_file(packed_file&& f, std::deque<ahead_file>& into) {
  const uint32_t size = f.size;
  ahead.held += f.held;
  const bool large = progress_step_drawn(progress_add, size);
  if (large && ahead.open_batch) submit(*ahead.open_batch);
  if (large || !ahead.open_batch) {
    auto j = std::make_unique<pack_job>();
    j->work.run = run_pack_job;
    j->work.data = j.get();
    ahead.jobs.push_back(std::move(j));
  }
  pack_job& j = large || !ahead.open_batch ? *ahead.jobs.back() : *ahead.open_batch;
  j.files.push_back(std::move(f));
  j.bytes += size;
  into.push_back(ahead_file{&j, j.files.size() - 1, {}});
  // The largest files start first, whenever the walk meets them: one started last would
  // be the run's tail. The order of the archive is the walk's all the same.
  if (large) j.work.priority = size;
  if (large || j.files.size() >= batch_files || j.bytes >= batch_bytes)
    submit(j);
  else
    ahead.open_batch = &j;
}

// A small file found but not yet opened may go ahead, its worker opening it.
bool may_go_unopened(const dos_find_data& found, const char* path) {
  return pool_running(ahead.pool) && ahead.output >= 0 && !progress.showing && !ahead.writing && found.size != 0 &&
         found.size <= whole_file_limit && !progress_step_drawn(progress_add, found.size) && !is_own_file(found, path);
}

// A file as it was found, for its worker to open.
void describe_unopened(packed_file& f, const dos_find_data& found) {
  f.deferred = true;
  f.found = found;
  f.size = found.size;
  f.date = found.date;
  f.time = found.time;
  f.held = static_cast<uint64_t>(found.size) * 2 + 512;
}

// Puts the file `f` (its names and how its worker opens it set) ahead as it was found,
// once there is room; dropped when the run stopped meanwhile.
void queue_unopened(packed_file&& f, const dos_find_data& found) {
  describe_unopened(f, found);
  write_done(f.held);
  if (ahead.ended) return;  // chosen after the file that stopped the run
  queue_file(std::move(f), ahead.files);
}

// A file the walk met, for its worker to open in the directory the walk's search holds
// (its host name kept): false when that directory or name cannot be had.
bool in_walked_directory(const dos_find_data& found, packed_file& f) {
  if (walked.search != found.search || !walked.dir) {
    auto dir = std::make_shared<owned_handle>();
    dir->handle = dos_hold_search_dir(&found);
    walked = held_directory{found.search, dir->handle >= 0 ? dir : nullptr};
  }
  if (!walked.dir) return false;
  f.host_name = dos_found_host_name(&found);
  if (f.host_name.empty()) return false;
  f.dir = walked.dir;
  return true;
}

// The files the counting pass packs ahead: those long enough to keep a worker busy for a
// while, so that they are done by the time the packing pass meets them. Files that may be
// parsed on several cores wait for the packing pass, which knows the run's largest.
// The counting pass has left the run's own files out already.
bool foreseeable(const dos_find_data& found) {
  return progress_step_drawn(progress_add, found.size) && found.size < threaded_size;
}

// Files its worker has packed hold their images only: the budget counts those from now on.
void settle_foreseen() {
  for (; ahead.settled < ahead.foreseen.size(); ++ahead.settled) {
    const ahead_file& a = ahead.foreseen[ahead.settled];
    if (!job_done(*a.job)) return;
    packed_file& f = a.job->files[a.index];
    const uint64_t now = std::min<uint64_t>(f.held, f.image.capacity() + 512);
    ahead.held -= f.held - now;
    f.held = now;
  }
}

// The first file foreseen, which the packing pass did not meet, is not written.
void pass_over_foreseen() {
  const ahead_file a = ahead.foreseen.front();
  packed_file& f = a.job->files[a.index];
  ahead.held -= f.held;
  f.held = 0;
  ahead.foreseen_at.erase(f.stored_path);
  ahead.foreseen.pop_front();
  ahead.foreseen_first += 1;
  if (ahead.settled) ahead.settled -= 1;
  ++a.job->shown;
  release_jobs();
}

// The packing pass meets a file the counting pass foresaw: when it is the very file
// found then (the same host file, name, length and date), it takes its place ahead,
// and the files foreseen before it, which the pass did not meet, are passed over.
bool adopt_foreseen(const dos_find_data& found, const std::string& stored_path, store_step store) {
  if (ahead.foreseen.empty()) return false;
  const auto at = ahead.foreseen_at.find(stored_path);
  if (at == ahead.foreseen_at.end()) return false;
  const ahead_file a = ahead.foreseen[at->second - ahead.foreseen_first];
  packed_file& f = a.job->files[a.index];
  if (f.found.host_dev != found.host_dev || f.found.host_ino != found.host_ino || f.size != found.size ||
      f.date != found.date || f.time != found.time || f.host_name != dos_found_host_name(&found) ||
      is_own_file(found, stored_path.c_str()))
    return false;
  while (ahead.foreseen.front().job != a.job || ahead.foreseen.front().index != a.index) pass_over_foreseen();
  ahead.foreseen_at.erase(at);
  ahead.foreseen.pop_front();
  ahead.foreseen_first += 1;
  if (ahead.settled) ahead.settled -= 1;
  f.store = store;
  ahead.files.push_back(a);
  return true;
}

}  // namespace

void pack_ahead_foresee(const dos_find_data& found, const std::string& stored_path) {
  if (!ahead.foreseeing || progress.showing || !foreseeable(found) ||
      ahead.foreseen.size() >= ahead.limit)
    return;
  const bool whole = found.size <= whole_file_limit;
  const uint64_t needed = whole ? static_cast<uint64_t>(found.size) * 2 + 512 : image_memory_cap + 4096;
  // Half the budget at most: the packing pass cannot free what it has not met yet.
  if (ahead.held + needed > bytes_budget / 2) settle_foreseen();
  if (ahead.held + needed > bytes_budget / 2) return;
  packed_file f;
  if (!in_walked_directory(found, f)) return;
  describe_unopened(f, found);
  f.stored_path = stored_path;
  f.bare_name = found.name;
  f.name = stored_path;
  f.foreseen = true;
  f.held = needed;
  if (!whole) {
    // Read by its worker a piece at a time; what does not fit the image's memory goes to
    // a file without a name beside the archive.
    f.spill.handle = dos_create_unnamed(ahead.output_path.c_str());
    if (f.spill.handle < 0) return;
    f.memory_cap = image_memory_cap;
  }
  ahead.foreseen_at.emplace(stored_path, ahead.foreseen_first + ahead.foreseen.size());
  queue_file(std::move(f), ahead.foreseen);
}

bool pack_ahead_take_found(const dos_find_data& found, const std::string& stored_path, store_step store) {
  if (pool_running(ahead.pool) && ahead.output >= 0 && !progress.showing && !ahead.writing &&
      adopt_foreseen(found, stored_path, store)) {
    write_done(0);
    return true;
  }
  if (!may_go_unopened(found, stored_path.c_str())) return false;
  packed_file f;
  if (!in_walked_directory(found, f)) return false;
  f.store = store;
  f.stored_path = stored_path;
  f.bare_name = found.name;
  f.name = stored_path;
  queue_unopened(std::move(f), found);
  return true;
}

bool pack_ahead_take_located(const dos_located_file& file, const std::string& name, std::function<void()> redo_here) {
  if (!may_go_unopened(file.info, name.c_str())) return false;
  packed_file f;
  f.located = file;
  f.redo_here = std::move(redo_here);
  f.bare_name = name;
  f.name = name;
  queue_unopened(std::move(f), file.info);
  return true;
}

bool pack_ahead_take(const pack_source& source, const std::string& name, uint32_t size) {
  if (!pool_running(ahead.pool) || ahead.output < 0 || size > pack_ahead_file_limit || progress.showing ||
      ahead.writing)
    return false;
  const bool whole = size <= whole_file_limit;
  const uint64_t needed = whole ? static_cast<uint64_t>(size) * 2 + 512 : image_memory_cap + 4096;
  write_done(needed);
  if (ahead.ended) return true;  // chosen after the file that stopped the run: dropped
  packed_file f;
  if (whole) {
    // Read whole now (the pass closes the file when this returns), with one byte more to
    // see that it ends there (the read that finds its end says so: no stat after it);
    // read at an offset, so a file that is not exactly the length it had at opening is
    // packed here from its start, where its change is reported.
    f.source.resize(static_cast<size_t>(size) + 1);
    if (dos_read_at(source.handle, 0, f.source.data(), size + 1) != static_cast<int32_t>(size)) return false;
    f.source.resize(size);
  } else {
    // Read by its worker through a handle of its own; what does not fit the image's
    // memory goes to a file without a name, so nothing of it outlives the run.
    f.reader.handle = dos_duplicate(source.handle);
    f.spill.handle = dos_create_unnamed(ahead.output_path.c_str());
    if (f.reader.handle < 0 || f.spill.handle < 0) return false;  // packed here, as one thread packs it
    f.memory_cap = image_memory_cap;
  }
  f.stored_path = source.stored_path;
  f.bare_name = source.bare_name;
  f.name = name;
  f.stays = source.stays;
  f.size = size;
  f.date = source.date;
  f.time = source.time;
  f.held = needed;
  queue_file(std::move(f), ahead.files);
  return true;
}

namespace {

// A step or report whose turn is now is made as the writer makes it in its turn: a file it
// stores is stored here, not handed to a worker behind the step's own look at the output.
void make_now(const std::function<void()>& step) {
  const bool was_writing = ahead.writing;
  ahead.writing = true;
  step();
  ahead.writing = was_writing;
}

}  // namespace

void pack_ahead_in_turn(std::function<void()> report) {
  if (!pool_running(ahead.pool)) return report();
  if (ahead.files.empty() || ahead.writing) return make_now(report);
  // Made later, with the names the progress record holds now (the log names the file).
  const std::string stored_path = progress.stored_path, bare_name = progress.bare_name;
  ahead.files.push_back(ahead_file{nullptr, 0, [stored_path, bare_name, report = std::move(report)] {
                                     std::snprintf(progress.stored_path, sizeof progress.stored_path, "%s",
                                                   stored_path.c_str());
                                     std::snprintf(progress.bare_name, sizeof progress.bare_name, "%s", bare_name.c_str());
                                     report();
                                   }});
}

void pack_ahead_step(std::function<void()> step) {
  if (ahead.ended) return;
  if (!pool_running(ahead.pool)) return step();
  if (ahead.files.empty() || ahead.writing) return make_now(step);
  write_done(0);  // keeps the queue within its bound
  if (ahead.ended) return;
  pack_ahead_in_turn(std::move(step));
}

void pack_ahead_catch_up() {
  if (pool_running(ahead.pool)) write_all();
}

bool pack_ahead_ended() { return ahead.ended; }

bool pack_ahead_running() { return pool_running(ahead.pool) && !ahead.ended; }

void pack_ahead_end() {
  if (!pool_running(ahead.pool)) return;
  pack_ahead_abandon();
  ahead.ended = true;
}

void pack_ahead_finish() {
  write_all();
  walked = held_directory{};
  set_before_screen_use(nullptr);
  pool_stop(ahead.pool);
  forget_foreseen();
  ahead.jobs.clear();
  ahead.open_batch = nullptr;
  ahead.ended = false;
  ahead.output = -1;
}

void pack_ahead_abandon() {
  walked = held_directory{};
  set_before_screen_use(nullptr);
  stop_running_jobs();
  pool_stop(ahead.pool);
  ahead.files.clear();
  forget_foreseen();
  ahead.jobs.clear();
  ahead.open_batch = nullptr;
  ahead.held = 0;
  ahead.output = -1;
}
