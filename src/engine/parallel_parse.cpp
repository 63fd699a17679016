// Packs one large entry on many threads with the bytes of one thread: the parse is run
// speculatively on chunks of the source and joined where the parses meet.
//
// Why the join is exact. A parse step is a function of its state: the position, the lazy
// state (waiting literal, pending match length and start), the window (its origin, how
// far it is filled, whether the source has ended) and the hash chains within the 32,506
// bytes a match may reach back. The window at a step far from the end depends on the
// position alone (it slides at the first fill past 65,274 and refills to its end), so a
// worker can set up the exact window of any position. The chains within reach hold every
// position at the lazy levels, so a worker that indexes the 32,506 bytes before its chunk
// has them exactly (older links lie past the floor that ends every walk, so the chain
// limit counts the same candidates, and slides only clear entries past it); at levels
// 0-2 the interiors of matches longer than the insertion limit are left out, so two
// parses also agree on which positions of the reach were indexed before they count as
// met. Each chunk is parsed from such a primed start; the
// parse arriving from before runs on into the next chunk until, at some step, its whole
// state equals the speculative one there, and from then on the speculative symbols are
// the ones one thread would give. A parse that never meets a chunk's goes on through it
// (that chunk then costs one thread's time) and tries the chunk after.
//
// Block cutting depends only on the symbol stream (32,767 symbols or 32,768 matches),
// on the bytes each block covers, and on whether its first byte is still in the window
// when it is flushed (a stored block needs its bytes). So this thread cuts the joined
// symbols into blocks, with the window's slides as recorded by the parses; each block
// builds its own codes and ends on a whole word, so the blocks are coded on every
// thread and put out in order.
//
// Why the memory stays bounded. The source is read as the join moves on, never more
// than a segment ahead of it, into address space reserved for the whole file whose pages
// go back to the system once every parse and block is past them. Chunks are started
// only within the segment, a chunk keeps the states of a sixteenth of its first steps,
// and a parse that has not met a later one within two chunks goes on in a fresh record,
// so that the records joined so far can be cut, coded, written and dropped.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/engine_internal.h"

namespace {

constexpr uint32_t reach = 32506;                 // farthest match distance
constexpr uint32_t record_span = 131072;          // a chunk's steps kept for meeting, from its start
constexpr uint32_t smallest_chunk = 262144;
constexpr uint32_t largest_chunk = 1u << 20;
constexpr uint32_t default_segment = 6u << 20;  // source the parses ahead of the join may hold
constexpr uint32_t no_more_states = 0x80000000u;  // in `published`: the chunk keeps no more steps
constexpr uint32_t largest_source = 0xF0000000u;  // positions stay 32-bit with room for the window
constexpr uint64_t source_ended = uint64_t{1} << 32;  // in `available`: no more bytes will come
constexpr uint32_t publish_every = 262144;        // source bytes read between wake-ups of the parses
constexpr uint16_t match_flag = 0x8000;           // in a record's symbols: a match (distances are 15-bit)

// The steps whose state a chunk keeps for meeting: a sixteenth of the positions, picked
// by the position alone, so two parses that agree from some step on soon reach one.
bool kept_step(uint32_t position) { return (position * 0x9E3779B1u) >> 28 == 0; }

// An array in address space of its own: pages are backed only as it is written and go
// back to the system when it is dropped, and it never moves, so one thread may read
// what another has published while it grows.
template <class T>
struct reserved_array {
  T* items = nullptr;
  size_t capacity = 0, count = 0;
  size_t released = 0;  // bytes at the start given back
  size_t release_step = size_t{1} << 18;

  reserved_array() = default;
  reserved_array(reserved_array&& other) noexcept { swap(other); }
  reserved_array(const reserved_array&) = delete;
  reserved_array& operator=(const reserved_array&) = delete;
  ~reserved_array() { drop(); }

  bool try_reserve(size_t n) {
    drop();
    if (n == 0) return true;
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    items = static_cast<T*>(p);
    capacity = n;
    return true;
  }
  void reserve(size_t n) {
    if (!try_reserve(n)) throw std::bad_alloc();
  }
  // Backed by huge pages where the system allows: far fewer page faults for an array
  // that is written once from end to end. It is then given back 2 MB at a time.
  void prefer_huge_pages() {
    if (items && madvise(items, capacity * sizeof(T), MADV_HUGEPAGE) == 0) release_step = size_t{2} << 20;
  }
  void swap(reserved_array& other) noexcept {
    std::swap(items, other.items);
    std::swap(capacity, other.capacity);
    std::swap(count, other.count);
    std::swap(released, other.released);
    std::swap(release_step, other.release_step);
  }
  void drop() {
    if (items) munmap(items, capacity * sizeof(T));
    items = nullptr;
    capacity = count = released = 0;
  }
  // Gives back the whole pages before item `index`, release_step bytes at a time; they
  // are not read again.
  void release_below(size_t index) {
    // Whole steps of the address space (whole pages, and no huge page split).
    uintptr_t base = reinterpret_cast<uintptr_t>(items);
    uintptr_t edge = (base + index * sizeof(T)) / release_step * release_step;
    size_t end = edge > base ? edge - base : 0;
    if (end <= released) return;
    madvise(reinterpret_cast<uint8_t*>(items) + released, end - released, MADV_DONTNEED);
    released = end;
  }
  bool full() const { return count == capacity; }
  void push_back(const T& v) { items[count++] = v; }
  size_t size() const { return count; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }
};

// Arrays of one size handed back for the next record or chunk: their pages stay, which
// spares the mapping calls and the flushes of every core's address cache that unmapping
// costs.
template <class T>
struct array_pool {
  size_t size = 0;
  size_t most_spare = 2;  // beyond that, arrays go back: their pages would add up
  std::mutex lock;
  std::vector<reserved_array<T>> spare;

  void take(reserved_array<T>& a) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!spare.empty()) {
        a.swap(spare.back());
        spare.pop_back();
        a.count = 0;
        return;
      }
    }
    a.reserve(size);
  }
  void give(reserved_array<T>& a) {
    if (!a.items) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (spare.size() < most_spare) {
        spare.emplace_back();
        spare.back().swap(a);
        return;
      }
    }
    a.drop();
  }
};

struct step_state {
  uint32_t position;       // source offset of the step
  uint32_t symbol_index;   // symbols recorded before it, in the record of the time
  uint32_t match_start;    // source offset of the pending match (match_length >= 3)
  uint32_t window_origin;  // source offset of window[0]
  uint32_t window_end;     // source offset one past the window's data
  uint32_t long_count;     // long matches recorded before it (levels 0-2)
  uint16_t match_length;
  uint8_t waiting;
  uint8_t end_of_source;
};

// A match whose interior was not indexed (levels 0-2, longer than the insertion limit).
struct long_match {
  uint32_t start, length;
};

struct slide_event {
  uint32_t position;  // the step whose window first has this origin
  uint32_t origin;
};

// The symbols of one stretch of a parse: from a chunk's start, or from where the same
// parse went on in a fresh record, to where it met a later chunk's parse, went on
// again, or the source ended.
struct parse_record {
  uint32_t begin = 0;
  // A literal as its byte; a match as match_flag | distance, then length - 3.
  reserved_array<uint16_t> symbols;
  std::vector<slide_event> slides;
  bool last_unflushed = false;  // the last symbol came after the last step (no flush on full)
  uint32_t final_origin = 0;
  int met = -1;                          // chunk whose parse this one met
  std::unique_ptr<parse_record> handed;  // or the record the same parse went on in
  uint32_t meet_position = 0, meet_own_index = 0, meet_their_index = 0;
  // Flags that other threads read at every turn live on lines of their own, apart from
  // the counters the parse writes at every symbol.
  alignas(64) std::atomic<uint32_t> done{0};
};

struct chunk_parse {
  parse_record record;  // the first record of the parse started here
  reserved_array<step_state> states;  // kept steps within record_span of the start
  reserved_array<long_match> longs;   // long matches starting there
  alignas(64) std::atomic<uint32_t> published{0};  // states readable by the parse before; | no_more_states
  alignas(64) std::atomic<uint32_t> primed{0};     // its window is set up: it needs no source before it
  std::atomic<uint32_t> abandoned{0};  // the join is past it: its parse may stop
  // 0 not started, 1 parsed by a worker, 2 taken over by the parse arriving from before
  // (which then parses it itself rather than wait for a free worker), 3 its worker's
  // parse has ended.
  std::atomic<int> claim{0};
};

// What a span of a record's symbol units holds. A match's second unit (its length) is
// below 256, so the units with match_flag are exactly the matches.
struct span_counts {
  uint32_t symbols, matches, bytes;
};
constexpr uint32_t span_units = 1024;

// Units [begin, end) must start and end on whole symbols.
span_counts count_span(const uint16_t* units, uint32_t begin, uint32_t end) {
  uint32_t matches = units[begin] >> 15, bytes = 1 - matches;
  for (uint32_t i = begin + 1; i < end; i++) {
    uint32_t unit = units[i], flag = unit >> 15;
    // A unit after a match's first is its length - 3; else a literal, or a match's first.
    bytes += (units[i - 1] >> 15) ? unit + 3u : 1u - flag;
    matches += flag;
  }
  return {end - begin - matches, matches, bytes};
}

// One block of the joined stream, coded on its own: every block starts its codes and
// bit section afresh and ends on a whole word, so blocks coded apart join byte for byte.
struct block_task {
  std::unique_ptr<uint16_t[]> units{new uint16_t[2 * max_block_symbols]};  // as a record keeps them
  uint32_t unit_count = 0;
  const uint8_t* data = nullptr;  // the bytes it covers, when still in one thread's window
  uint32_t start = 0, length = 0;
  bool last = false;
  std::vector<uint8_t> coded;
  uint8_t type = 0;
  std::atomic<uint32_t> done{0};
};

struct parallel_job {
  const uint8_t* data = nullptr;
  uint32_t size = 0;  // the size expected: the chunks are laid out over it
  uint32_t chunk = 0;
  int level = 0;
  int refuse_chunk = -1;
  std::vector<std::unique_ptr<chunk_parse>> chunks;
  array_pool<uint16_t> symbol_arrays;
  array_pool<step_state> state_arrays;
  array_pool<long_match> long_arrays;
  alignas(64) std::atomic<uint64_t> available{0};  // source bytes read, | source_ended
  alignas(64) std::atomic<uint32_t> events{0};     // bumped when a record or a block is finished
  // The workers' queue: blocks to code, and chunks to parse up to `permitted`.
  alignas(64) std::mutex lock;
  std::condition_variable ready;
  std::deque<block_task*> blocks;
  uint32_t next_chunk = 0, permitted = 0;
  bool closed = false;
};

void signal_event(parallel_job& job) {
  job.events.fetch_add(1, std::memory_order_release);
  job.events.notify_one();
}

// Waits until the source is read to `end` or has ended; returns `available`.
uint64_t source_wait(parallel_job& job, uint64_t end) {
  for (;;) {
    uint64_t a = job.available.load(std::memory_order_acquire);
    if ((a & 0xFFFFFFFFu) >= end || (a & source_ended)) return a;
    job.available.wait(a, std::memory_order_acquire);
  }
}

// A worker's source: the bytes the joining thread has read, waited for as needed.
struct memory_source {
  parallel_job* job;
  uint32_t position;
  static int32_t read(void* ctx, void* buffer, uint32_t count) {
    auto* m = static_cast<memory_source*>(ctx);
    uint32_t have = static_cast<uint32_t>(source_wait(*m->job, uint64_t{m->position} + count));
    uint32_t n = have > m->position ? std::min(count, have - m->position) : 0;
    std::memcpy(buffer, m->job->data + m->position, n);
    m->position += n;
    return static_cast<int32_t>(n);
  }
};

void publish(chunk_parse& c, bool last) {
  c.published.store(static_cast<uint32_t>(c.states.size()) | (last ? no_more_states : 0), std::memory_order_release);
  c.published.notify_all();
}

// Symbol units a record can take: it is handed on two chunks after its start, and every
// unit covers at least one byte.
size_t symbol_room(uint32_t chunk) { return size_t{2} * chunk + 4096; }

}  // namespace

struct parse_recorder {
  parallel_job& job;
  chunk_parse& home;          // the chunk this parse started at: its steps are kept there
  parse_record* c;            // the record taking the symbols now
  bool fast;                  // levels 0-2
  uint32_t lazy_limit;
  uint32_t next_position;     // source offset of the next symbol
  uint32_t last_origin;
  uint32_t hand_on;           // from this step on the symbols go to a fresh record
  bool recording = true;      // still keeping steps for the parse before
  int target;                 // the chunk this parse tries to meet
  size_t cursor = 0;          // first of target's states not behind this parse
  uint32_t differs_at = 0;    // levels 0-2: a position indexed by one parse only (0 = none known)
  std::vector<long_match> own_longs;
};

namespace {

// The non-indexed interior of a long match, clipped to the reach [low, ...).
struct span {
  uint32_t begin, end;
};
span interior(const long_match& m, uint32_t low) { return {std::max(m.start + 1, low), m.start + m.length}; }

// Levels 0-2: whether both parses indexed the same positions of the reach before P. On a
// difference remembers a position indexed by one of them only: no meeting is possible
// while it stays within reach.
bool same_indexing(parse_recorder& r, const chunk_parse& t, const step_state& q, uint32_t position) {
  uint32_t low = position - reach;
  size_t i = r.own_longs.size(), j = q.long_count;
  for (;;) {
    bool a = i > 0 && r.own_longs[i - 1].start + r.own_longs[i - 1].length > low;
    bool b = j > 0 && t.longs[j - 1].start + t.longs[j - 1].length > low;
    if (!a && !b) return true;
    span x = a ? interior(r.own_longs[i - 1], low) : span{0, 0};
    span y = b ? interior(t.longs[j - 1], low) : span{0, 0};
    if (a && b && x.begin == y.begin && x.end == y.end) {
      i--;
      j--;
      continue;
    }
    if (!a) r.differs_at = y.end - 1;
    else if (!b) r.differs_at = x.end - 1;
    else if (x.end != y.end) r.differs_at = std::max(x.end, y.end) - 1;
    else r.differs_at = std::max(x.begin, y.begin) - 1;
    return false;
  }
}

void next_target(parse_recorder& r) {
  r.target++;
  r.cursor = 0;
  r.differs_at = 0;
}

// Ends the record in hand at this step and goes on in a fresh one, so the joining thread
// can take up what is parsed so far.
void hand_on(parse_recorder& r, uint32_t position, uint32_t origin) {
  auto fresh = std::make_unique<parse_record>();
  fresh->begin = position;
  r.job.symbol_arrays.take(fresh->symbols);
  parse_record& c = *r.c;
  c.meet_position = position;
  c.meet_own_index = static_cast<uint32_t>(c.symbols.size());
  c.final_origin = origin;
  r.c = fresh.get();
  c.handed = std::move(fresh);
  c.done.store(1, std::memory_order_release);
  signal_event(r.job);
  r.hand_on = position + 2 * r.job.chunk;
  // Long matches out of reach are never looked at again.
  auto keep = std::find_if(r.own_longs.begin(), r.own_longs.end(),
                           [&](const long_match& m) { return m.start + m.length + reach > position; });
  r.own_longs.erase(r.own_longs.begin(), keep);
}

}  // namespace

bool recorder_step(parse_recorder& r, engine_stream& s, bool match_waiting, uint32_t match_length) {
  const engine_work& w = s.work;
  if (r.home.abandoned.load(std::memory_order_relaxed)) return false;
  uint32_t origin = w.window_origin;
  uint32_t position = origin + w.current_position;
  if (origin != r.last_origin) {
    r.c->slides.push_back({position, origin});
    r.last_origin = origin;
  }
  if (position >= r.hand_on) hand_on(r, position, origin);
  parse_record& c = *r.c;
  chunk_parse& home = r.home;
  step_state here{position,
                  static_cast<uint32_t>(c.symbols.size()),
                  match_length >= 3 ? origin + w.match_start : 0,
                  origin,
                  position + w.lookahead,
                  static_cast<uint32_t>(home.longs.size()),
                  static_cast<uint16_t>(match_length),
                  static_cast<uint8_t>(match_waiting),
                  static_cast<uint8_t>(w.end_of_source)};
  if (r.recording) {
    if (position < home.record.begin + record_span && !home.states.full()) {
      if (kept_step(position)) {
        home.states.push_back(here);
        if ((home.states.size() & 31) == 0) publish(home, false);
      }
    } else {
      r.recording = false;
      publish(home, true);
    }
  }
  const int chunk_count = static_cast<int>(r.job.chunks.size());
  const uint64_t chunk_size = r.job.chunk;  // chunk k begins at k * chunk_size
  while (r.target < chunk_count && position >= chunk_size * static_cast<uint32_t>(r.target)) {
    chunk_parse& t = *r.job.chunks[r.target];
    if (r.target == r.job.refuse_chunk || position >= chunk_size * static_cast<uint32_t>(r.target) + record_span) {
      next_target(r);
      continue;
    }
    // A chunk no worker has started is taken over; one taken over has no steps to meet.
    int seen = t.claim.load(std::memory_order_acquire);
    if (seen == 0 && t.claim.compare_exchange_strong(seen, 2)) seen = 2;
    if (seen == 2) {
      next_target(r);
      continue;
    }
    if (!kept_step(position)) break;
    uint32_t v;
    for (;;) {
      v = t.published.load(std::memory_order_acquire);
      uint32_t n = v & ~no_more_states;
      if ((v & no_more_states) || (n > 0 && t.states[n - 1].position >= position)) break;
      t.published.wait(v, std::memory_order_acquire);
    }
    uint32_t count = v & ~no_more_states;
    while (r.cursor < count && t.states[r.cursor].position < position) r.cursor++;
    if (r.cursor >= count) {
      next_target(r);  // its steps ended before this position: it cannot be met
      continue;
    }
    const step_state& q = t.states[r.cursor];
    if (q.position != position) break;
    bool same = q.window_origin == here.window_origin && q.window_end == here.window_end &&
                q.end_of_source == here.end_of_source && q.waiting == here.waiting &&
                q.match_length == here.match_length && q.match_start == here.match_start;
    if (same && r.fast) {
      same = !(r.differs_at && position - reach <= r.differs_at) && same_indexing(r, t, q, position);
    }
    if (!same) break;
    c.met = r.target;
    c.meet_position = position;
    c.meet_own_index = here.symbol_index;
    c.meet_their_index = q.symbol_index;
    c.final_origin = origin;
    return false;
  }
  return true;
}

void recorder_tally(parse_recorder& r, uint16_t distance, uint16_t value, bool after_last_step) {
  parse_record& c = *r.c;
  if (distance) {
    c.symbols.push_back(match_flag | distance);
    c.symbols.push_back(value);
  } else {
    c.symbols.push_back(value);
  }
  uint32_t length = distance ? value + 3u : 1u;
  if (r.fast && distance && length > r.lazy_limit) {
    r.own_longs.push_back({r.next_position, length});
    if (r.recording && !r.home.longs.full()) r.home.longs.push_back({r.next_position, length});
  }
  r.next_position += length;
  if (after_last_step) c.last_unflushed = true;
}

void recorder_finish(parse_recorder& r, engine_stream& s) { r.c->final_origin = s.work.window_origin; }

namespace {

// Parses chunk k from its primed start until it meets a later chunk's parse, the source
// ends or the join has gone past it.
void chunk_run(parallel_job& job, int k, engine_stream& s) {
  chunk_parse& c = *job.chunks[k];
  memory_source source{&job, 0};
  s.source = engine_channel{};
  s.source.read = &memory_source::read;
  s.source.ctx = &source;
  stream_reset(s);
  s.work.window_dirty = window_size;  // leftovers of an earlier chunk read as zero at the end
  bool runs = !c.abandoned.load(std::memory_order_relaxed);
  if (!runs) {
  } else if (k == 0) {
    s.work.head_span = head_span_unknown;
    match_begin(s, job.level);
  } else {
    // The window is set up from the bytes around the start; a source that ended that
    // early leaves the chunk to the parse arriving from before.
    uint64_t a = source_wait(job, uint64_t{c.record.begin} + window_size);
    runs = (a & 0xFFFFFFFFu) >= uint64_t{c.record.begin} + window_size;
    if (runs) {
      match_begin_at(s, job.level, job.data, job.size, c.record.begin);
      source.position = s.work.window_origin + s.work.current_position + s.work.lookahead;
    }
  }
  c.primed.store(1, std::memory_order_release);
  if (runs) {
    job.symbol_arrays.take(c.record.symbols);
    job.state_arrays.take(c.states);
    job.long_arrays.take(c.longs);
    parse_recorder r{job,
                     c,
                     &c.record,
                     job.level <= 2,
                     s.work.lazy_limit,
                     c.record.begin,
                     s.work.window_origin,
                     c.record.begin + 2 * job.chunk, true, k + 1, 0, 0, {}};
    parse_recorded(s, r);
    if (r.recording) publish(c, true);
    r.c->done.store(1, std::memory_order_release);
  } else {
    publish(c, true);
    c.record.done.store(1, std::memory_order_release);
  }
  s.source = engine_channel{};
  c.claim.store(3, std::memory_order_release);
  signal_event(job);
}

int32_t append_coded(void* ctx, const void* data, uint32_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + count);
  return static_cast<int32_t>(count);
}

void block_code(engine_stream& cs, block_task& b) {
  cs.archive = engine_channel{};
  cs.archive.write = &append_coded;
  cs.archive.ctx = &b.coded;
  cs.password_set = false;
  cs.volume_index = 0;
  stream_reset(cs);
  block_reset(cs);
  for (uint32_t i = 0; i < b.unit_count; i++) {
    uint16_t unit = b.units[i];
    if (unit & match_flag) {
      tally_symbol(cs, static_cast<uint16_t>(unit & ~match_flag), b.units[++i]);
    } else {
      tally_symbol(cs, 0, unit);
    }
  }
  block_flush(cs, b.data, b.length, b.last);
  out_flush(cs);
  b.type = cs.last_block_type;
  cs.archive = engine_channel{};
  b.done.store(1, std::memory_order_release);
}

// Blocks first: they free memory and the writer waits for them.
void worker_run(parallel_job& job) {
  auto stream = engine_stream_create();
  for (;;) {
    block_task* b = nullptr;
    uint32_t k = 0;
    {
      std::unique_lock<std::mutex> hold(job.lock);
      job.ready.wait(hold, [&] { return !job.blocks.empty() || job.next_chunk < job.permitted || job.closed; });
      if (!job.blocks.empty()) {
        b = job.blocks.front();
        job.blocks.pop_front();
      } else if (job.next_chunk < job.permitted) {
        k = job.next_chunk++;
      } else {
        return;
      }
    }
    if (b) {
      block_code(*stream, *b);
      signal_event(job);
      continue;
    }
    int unclaimed = 0;
    if (job.chunks[k]->claim.compare_exchange_strong(unclaimed, 1)) chunk_run(job, static_cast<int>(k), *stream);
  }
}

block_task* block_take(parallel_job& job) {
  std::lock_guard<std::mutex> hold(job.lock);
  if (job.blocks.empty()) return nullptr;
  block_task* b = job.blocks.front();
  job.blocks.pop_front();
  return b;
}

// The joining thread's side: reads the source a segment ahead, takes up the records in
// the order one thread's parse runs through them, cuts the blocks that parse would have
// made, and puts the coded blocks out in order.
struct joiner {
  engine_stream& s;
  parallel_job& job;
  reserved_array<uint8_t>& source;
  uint32_t segment;
  size_t backlog;  // blocks cut and not yet written, at most
  std::unique_ptr<engine_stream> cs = engine_stream_create();

  joiner(engine_stream& stream, parallel_job& j, reserved_array<uint8_t>& bytes, uint32_t ahead, size_t most)
      : s(stream), job(j), source(bytes), segment(ahead), backlog(most) {}

  uint32_t read_end = 0;
  uint32_t published_end = 0;
  bool ended = false, ended_published = false;

  // The record being taken up.
  parse_record* rec = nullptr;
  std::unique_ptr<parse_record> owned;  // rec, when it is one a parse went on in
  int chunk_index = 0;                  // the chunk whose record was taken up last
  uint32_t from = 0;                    // its next symbol
  size_t event = 0;                     // its next slide
  uint32_t entered_at = 0;              // where the join entered it
  bool entering = false;                // its slides before that are still to be passed over
  uint32_t joined = 0;

  // The joined stream so far.
  bool fast = false;
  uint32_t position = 0, block_start = 0, origin = 0, symbols = 0, matches = 0;
  std::unique_ptr<block_task> block;
  std::deque<std::unique_ptr<block_task>> unwritten;
  bool finished = false;

  // Chunks behind the join.
  uint32_t ended_below = 0, freed_below = 0, primed_below = 0, abandon_next = 1;

  void publish_source() {
    if (read_end == published_end && ended == ended_published) return;
    job.available.store(uint64_t{read_end} | (ended ? source_ended : 0), std::memory_order_release);
    job.available.notify_all();
    published_end = read_end;
    ended_published = ended;
  }

  bool read_ahead() {
    uint64_t limit = std::min<uint64_t>(uint64_t{position} + segment + job.chunk + 4 * window_size, source.capacity);
    bool moved = false;
    while (!ended && read_end < limit) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(window_half, source.capacity - read_end));
      uint16_t n = source_read(s, source.items + read_end, want);
      if (n == 0) ended = true;
      read_end += n;
      moved = true;
      if (read_end - published_end >= publish_every) publish_source();
    }
    if (read_end >= source.capacity) ended = true;
    publish_source();
    return moved;
  }

  void cut(bool last, uint32_t at_origin) {
    block->data = block_start >= at_origin ? job.data + block_start : nullptr;
    block->start = block_start;
    block->length = position - block_start;
    block->last = last;
    block_task* b = block.get();
    unwritten.push_back(std::move(block));
    {
      std::lock_guard<std::mutex> hold(job.lock);
      job.blocks.push_back(b);
    }
    job.ready.notify_one();
    block = std::make_unique<block_task>();
    block_start = position;
    symbols = matches = 0;
  }

  // Its slides up to `entered` were taken from the record before, once it is finished.
  void enter(parse_record* next, uint32_t first_symbol, uint32_t entered) {
    rec = next;
    from = first_symbol;
    event = 0;
    entered_at = entered;
    entering = true;
  }

  // Takes up the symbols of the record in hand as far as the backlog allows.
  bool take_up() {
    if (finished || !rec->done.load(std::memory_order_acquire)) return false;
    if (entering) {
      while (event < rec->slides.size() && rec->slides[event].position <= entered_at) event++;
      entering = false;
    }
    bool ends = rec->met < 0 && !rec->handed;
    uint32_t to = ends ? static_cast<uint32_t>(rec->symbols.size()) : rec->meet_own_index;
    bool moved = false;
    const uint16_t* run = rec->symbols.items;
    while (from < to && unwritten.size() < backlog) {
      // The symbols up to the end of the record or of the block, whichever comes first
      // (in locals: the loop runs over every symbol of the entry).
      uint32_t f = from, pos = position, n = symbols, m = matches, last_start = position;
      // Whole spans that leave the block short of full are counted at once.
      while (to - f > span_units) {
        uint32_t end = f + span_units;
        if (run[end - 1] & match_flag) end++;  // a match stays whole
        span_counts c = count_span(run, f, end);
        if (n + c.symbols >= max_block_symbols || m + c.matches >= max_block_matches) break;
        n += c.symbols;
        m += c.matches;
        pos += c.bytes;
        f = end;
      }
      while (f < to && n < max_block_symbols) {
        uint32_t unit = run[f];
        last_start = pos;
        n++;
        if (unit & match_flag) {
          pos += run[f + 1] + 3u;
          f += 2;
          if (++m == max_block_matches) break;
        } else {
          pos++;
          f++;
        }
      }
      std::memcpy(block->units.get() + block->unit_count, run + from, (f - from) * sizeof(uint16_t));
      block->unit_count += f - from;
      if (s.hooks.symbol_trace) {
        for (uint32_t i = from; i < f; i++) {
          uint16_t distance = 0, value = run[i];
          if (value & match_flag) {
            distance = static_cast<uint16_t>(value & ~match_flag);
            value = run[++i];
          }
          s.hooks.symbol_trace(s.hooks.context, distance, value);
        }
      }
      from = f;
      position = pos;
      symbols = n;
      matches = m;
      moved = true;
      bool full = symbols == max_block_symbols || matches == max_block_matches;
      if (full && !(ends && from == to && rec->last_unflushed)) {
        // The lazy parse emits a symbol in the step after its first byte.
        uint32_t step = fast ? last_start : last_start + 1;
        while (event < rec->slides.size() && rec->slides[event].position <= step) origin = rec->slides[event++].origin;
        cut(false, origin);
      }
    }
    if (from < to) return moved;
    if (ends) {
      cut(true, rec->final_origin);
      finished = true;
      return true;
    }
    while (event < rec->slides.size() && rec->slides[event].position <= rec->meet_position) origin = rec->slides[event++].origin;
    uint32_t entered = rec->meet_position;
    job.symbol_arrays.give(rec->symbols);
    std::vector<slide_event>().swap(rec->slides);
    if (rec->handed) {
      std::unique_ptr<parse_record> next = std::move(rec->handed);
      parse_record* n = next.get();
      owned = std::move(next);
      enter(n, 0, entered);
    } else {
      uint32_t their = rec->meet_their_index;
      chunk_index = rec->met;
      joined++;
      owned.reset();
      enter(&job.chunks[chunk_index]->record, their, entered);
    }
    return true;
  }

  bool write_ready() {
    bool moved = false;
    while (!unwritten.empty() && unwritten.front()->done.load(std::memory_order_acquire)) {
      block_task& b = *unwritten.front();
      out_put_bytes(s, b.coded.data(), static_cast<uint32_t>(b.coded.size()));
      if (b.unit_count) s.last_block_type = b.type;
      unwritten.pop_front();
      moved = true;
      if (s.hooks.progress) s.hooks.progress(s.hooks.context, progress_add);
    }
    return moved;
  }

  uint32_t chunk_begin(uint32_t k) const { return job.chunks[k]->record.begin; }

  // Lets the workers start the chunks within the segment, stops the parses of chunks the
  // join can no longer meet, and gives back what no one will read again.
  void tend() {
    uint32_t count = static_cast<uint32_t>(job.chunks.size());
    uint32_t allow = static_cast<uint32_t>(std::min<uint64_t>(
        count, std::max<uint64_t>(chunk_index + 2u, (uint64_t{position} + segment) / job.chunk + 1)));
    uint32_t more = 0;
    {
      std::lock_guard<std::mutex> hold(job.lock);
      if (allow > job.permitted) {
        more = allow - job.permitted;
        job.permitted = allow;
      }
    }
    for (; more > 0; more--) job.ready.notify_one();
    while (abandon_next < count && (abandon_next < static_cast<uint32_t>(chunk_index) ||
                                    chunk_begin(abandon_next) + record_span <= position)) {
      if (abandon_next != static_cast<uint32_t>(chunk_index))
        job.chunks[abandon_next]->abandoned.store(1, std::memory_order_relaxed);
      abandon_next++;
    }
    // Steps of a chunk may be read by any parse started before it, until it ends.
    while (ended_below < count && job.chunks[ended_below]->claim.load(std::memory_order_acquire) >= 2) ended_below++;
    uint32_t free_to = std::min(ended_below, static_cast<uint32_t>(chunk_index));
    for (; freed_below < free_to; freed_below++) {
      chunk_parse& c = *job.chunks[freed_below];
      job.state_arrays.give(c.states);
      job.long_arrays.give(c.longs);
      job.symbol_arrays.give(c.record.symbols);
      std::vector<slide_event>().swap(c.record.slides);
      c.record.handed.reset();
    }
    while (primed_below < count && (job.chunks[primed_below]->primed.load(std::memory_order_acquire) ||
                                    job.chunks[primed_below]->claim.load(std::memory_order_acquire) == 2))
      primed_below++;
    uint32_t low = std::max(block_start, origin);
    for (const auto& b : unwritten) {
      if (b->data) {
        low = std::min(low, b->start);
        break;
      }
    }
    if (primed_below < count) low = std::min(low, chunk_begin(primed_below) > window_size ? chunk_begin(primed_below) - window_size : 0);
    source.release_below(low);
  }

  void run() {
    fast = job.level <= 2;
    block = std::make_unique<block_task>();
    enter(&job.chunks[0]->record, 0, 0);
    for (;;) {
      uint32_t seen = job.events.load(std::memory_order_acquire);
      bool moved = read_ahead();
      moved |= take_up();
      moved |= write_ready();
      if (finished && unwritten.empty()) return;
      tend();
      if (moved) continue;
      if (block_task* other = block_take(job)) {
        block_code(*cs, *other);
        continue;
      }
      job.events.wait(seen, std::memory_order_acquire);
    }
  }
};

}  // namespace

void entry_compress_parallel(engine_stream& s, const parallel_pack_options& options) {
  // A part of an entry split over volumes records the CRC-32 of the source read when the
  // volume filled, which only one thread's reading gives.
  reserved_array<uint8_t> source;
  // Positions stay 32-bit with room for the window, so the largest sizes take one thread.
  uint32_t expected = s.entry_unpacked_size;
  if (options.threads <= 1 || s.volume_index != 0 || expected > largest_source ||
      !source.try_reserve(size_t{expected} + window_size)) {
    entry_compress(s);
    return;
  }
  entry_begin(s);
  crc_update(s, nullptr, 0);
  if (s.password_set && s.password[0]) cipher_key(s);
  block_reset(s);

  // What earlier entries freed on the heaps of other threads goes back to the system
  // before the segment is taken, so the two do not add up. Two entries packed at once
  // take turns: where the C library's heap is not the program's allocator (a sanitizer's
  // build), the first trim sets that heap up and must not run twice at once.
  {
    static std::mutex trim_turn;
    std::lock_guard<std::mutex> hold(trim_turn);
    malloc_trim(0);
  }
  source.prefer_huge_pages();
  parallel_job job;
  job.data = source.items;
  job.size = expected;
  job.level = s.level > 7 ? 7 : s.level;
  job.refuse_chunk = options.refuse_chunk;
  uint32_t threads = static_cast<uint32_t>(options.threads);
  uint32_t segment = options.segment_size ? options.segment_size : default_segment;
  // A chunk for every thread, and one more, within the segment.
  uint32_t chunk = options.chunk_size ? options.chunk_size
                                      : std::clamp(segment / (threads + 1), smallest_chunk, largest_chunk);
  chunk = std::max(chunk, smallest_chunk);
  segment = std::max(segment, 2 * chunk);
  job.chunk = chunk;
  job.symbol_arrays.size = symbol_room(chunk);
  job.state_arrays.size = record_span / 8 + 64;
  job.long_arrays.size = record_span / 4 + 1;
  // The last chunk is at least one chunk long, so every primed start is far from the end.
  uint32_t count = std::max<uint32_t>(1, job.size / chunk);
  for (uint32_t k = 0; k < count; k++) {
    job.chunks.push_back(std::make_unique<chunk_parse>());
    job.chunks.back()->record.begin = k * chunk;
  }

  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < std::min(threads, count + 1); t++) workers.emplace_back([&job] { worker_run(job); });
  joiner j(s, job, source, segment, size_t{threads} + 4);
  j.run();
  {
    std::lock_guard<std::mutex> hold(job.lock);
    job.closed = true;
  }
  job.ready.notify_all();
  for (auto& c : job.chunks) c->abandoned.store(1, std::memory_order_relaxed);
  for (auto& t : workers) t.join();
  if (options.report) *options.report = {count, j.joined};

  out_flush(s);
  entry_finish(s, 1);
}
