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
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_internal.h"

namespace {

constexpr uint32_t reach = 32506;                 // farthest match distance
constexpr uint32_t record_span = 131072;          // a chunk's steps kept for meeting, from its start
constexpr uint32_t smallest_chunk = 262144;
constexpr uint32_t no_more_states = 0x80000000u;  // in `published`: the chunk keeps no more steps
constexpr uint32_t largest_source = 0xF0000000u;  // positions stay 32-bit with room for the window

struct step_state {
  uint32_t position;       // source offset of the step
  uint32_t symbol_index;   // symbols recorded before it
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

struct chunk_parse {
  uint32_t begin = 0;
  std::vector<uint32_t> symbols;   // distance << 8 | value, as tally_symbol takes them
  std::vector<step_state> states;  // steps within record_span of begin (capacity fixed)
  std::vector<long_match> longs;   // long matches starting there (capacity fixed)
  std::atomic<uint32_t> published{0};  // states readable by the parse before; | no_more_states
  std::vector<slide_event> slides;
  bool last_unflushed = false;  // the last symbol came after the last step (no flush on full)
  uint32_t final_origin = 0;
  int met = -1;                 // chunk whose parse this one met; -1 = ran to the end
  uint32_t meet_position = 0, meet_own_index = 0, meet_their_index = 0;
  std::atomic<uint32_t> done{0};
  // 0 not started, 1 parsed by a worker, 2 taken over by the parse arriving from before
  // (which then parses it itself rather than wait for a free worker).
  std::atomic<int> claim{0};
};

struct parallel_job {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  int level = 0;
  int refuse_chunk = -1;
  std::vector<std::unique_ptr<chunk_parse>> chunks;
};

struct memory_source {
  const uint8_t* data;
  uint32_t size, position;
  static int32_t read(void* ctx, void* buffer, uint32_t count) {
    auto* m = static_cast<memory_source*>(ctx);
    uint32_t n = std::min(count, m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<int32_t>(n);
  }
};

void publish(chunk_parse& c, bool last) {
  c.published.store(static_cast<uint32_t>(c.states.size()) | (last ? no_more_states : 0), std::memory_order_release);
  c.published.notify_all();
}

}  // namespace

struct parse_recorder {
  parallel_job& job;
  int index;
  chunk_parse& c;
  bool fast;                  // levels 0-2
  uint32_t lazy_limit;
  uint32_t next_position;     // source offset of the next symbol
  uint32_t last_origin;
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

}  // namespace

bool recorder_step(parse_recorder& r, engine_stream& s, bool match_waiting, uint32_t match_length) {
  const engine_work& w = s.work;
  chunk_parse& c = r.c;
  uint32_t origin = w.window_origin;
  uint32_t position = origin + w.current_position;
  if (origin != r.last_origin) {
    c.slides.push_back({position, origin});
    r.last_origin = origin;
  }
  step_state here{position,
                  static_cast<uint32_t>(c.symbols.size()),
                  match_length >= 3 ? origin + w.match_start : 0,
                  origin,
                  position + w.lookahead,
                  static_cast<uint32_t>(c.longs.size()),
                  static_cast<uint16_t>(match_length),
                  static_cast<uint8_t>(match_waiting),
                  static_cast<uint8_t>(w.end_of_source)};
  if (r.recording) {
    if (position < c.begin + record_span) {
      c.states.push_back(here);
      if ((c.states.size() & 255) == 0) publish(c, false);
    } else {
      r.recording = false;
      publish(c, true);
    }
  }
  int chunks = static_cast<int>(r.job.chunks.size());
  while (r.target < chunks && position >= r.job.chunks[r.target]->begin) {
    chunk_parse& t = *r.job.chunks[r.target];
    if (r.target == r.job.refuse_chunk || position >= t.begin + record_span) {
      next_target(r);
      continue;
    }
    // A chunk no worker has started is taken over; one taken over has no steps to meet.
    int seen = 0;
    if (t.claim.compare_exchange_strong(seen, 2) || seen == 2) {
      next_target(r);
      continue;
    }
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
  chunk_parse& c = r.c;
  c.symbols.push_back(static_cast<uint32_t>(distance) << 8 | value);
  uint32_t length = distance ? value + 3u : 1u;
  if (r.fast && distance && length > r.lazy_limit) {
    r.own_longs.push_back({r.next_position, length});
    if (r.recording && c.longs.size() < c.longs.capacity()) c.longs.push_back({r.next_position, length});
  }
  r.next_position += length;
  if (after_last_step) c.last_unflushed = true;
}

void recorder_finish(parse_recorder& r, engine_stream& s) {
  r.c.final_origin = s.work.window_origin;
}

namespace {

// Parses chunk k from its primed start until it meets a later chunk's parse or the
// source ends.
void chunk_run(parallel_job& job, int k, engine_stream& s) {
  chunk_parse& c = *job.chunks[k];
  c.states.reserve(record_span + 1);
  c.longs.reserve(record_span / 4 + 1);
  memory_source source{job.data, job.size, 0};
  s.source = engine_channel{};
  s.source.read = &memory_source::read;
  s.source.ctx = &source;
  stream_reset(s);
  s.work.window_dirty = window_size;  // leftovers of an earlier chunk read as zero at the end
  if (k == 0) {
    s.work.head_span = head_span_unknown;
    match_begin(s, job.level);
  } else {
    match_begin_at(s, job.level, job.data, job.size, c.begin);
    source.position = s.work.window_origin + s.work.current_position + s.work.lookahead;
  }
  parse_recorder r{job, k, c, job.level <= 2, s.work.lazy_limit, c.begin, s.work.window_origin, true, k + 1, 0, 0, {}};
  parse_recorded(s, r);
  if (r.recording) publish(c, true);
  s.source = engine_channel{};
  c.done.store(1, std::memory_order_release);
  c.done.notify_all();
}

const uint8_t* block_bytes(const std::vector<uint8_t>& data, uint32_t block_start, uint32_t origin) {
  return block_start >= origin ? data.data() + block_start : nullptr;
}

// One block of the joined stream, coded on its own: every block starts its codes and
// bit section afresh and ends on a whole word, so blocks coded apart join byte for byte.
struct block_task {
  std::vector<uint32_t> symbols;
  const uint8_t* data = nullptr;  // the bytes it covers, when still in one thread's window
  uint32_t length = 0;
  bool last = false;
  std::vector<uint8_t> coded;
  uint8_t type = 0;
  std::atomic<uint32_t> done{0};
};

struct block_queue {
  std::mutex lock;
  std::condition_variable ready;
  std::vector<std::unique_ptr<block_task>> tasks;
  size_t next = 0;      // first task no coder has taken
  bool closed = false;  // every block has been cut
};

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
  for (uint32_t symbol : b.symbols) tally_symbol(cs, static_cast<uint16_t>(symbol >> 8), static_cast<uint16_t>(symbol & 0xFF));
  block_flush(cs, b.data, b.length, b.last);
  out_flush(cs);
  b.type = cs.last_block_type;
  cs.archive = engine_channel{};
  b.done.store(1, std::memory_order_release);
  b.done.notify_all();
}

// Takes the next block not yet taken; with `wait`, until the queue is closed.
block_task* block_take(block_queue& q, bool wait) {
  std::unique_lock<std::mutex> hold(q.lock);
  if (wait) q.ready.wait(hold, [&] { return q.next < q.tasks.size() || q.closed; });
  return q.next < q.tasks.size() ? q.tasks[q.next++].get() : nullptr;
}

void blocks_code(block_queue& q, engine_stream& cs) {
  while (block_task* b = block_take(q, true)) block_code(cs, *b);
}

void block_cut(block_queue& q, std::unique_ptr<block_task>& b) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.tasks.push_back(std::move(b));
  }
  q.ready.notify_one();
  b = std::make_unique<block_task>();
  b->symbols.reserve(max_block_symbols);
}

// Puts the coded blocks out in order, as far as they are ready (all of them with `all`,
// coding those still waiting meanwhile).
void blocks_write(engine_stream& s, block_queue& q, size_t& written, bool all, engine_stream& cs) {
  for (;;) {
    block_task* b;
    {
      std::lock_guard<std::mutex> hold(q.lock);
      if (written >= q.tasks.size()) return;
      b = q.tasks[written].get();
    }
    if (!b->done.load(std::memory_order_acquire)) {
      if (!all) return;
      if (block_task* other = block_take(q, false)) {
        block_code(cs, *other);
        continue;
      }
      b->done.wait(0, std::memory_order_acquire);
    }
    out_put_bytes(s, b->coded.data(), static_cast<uint32_t>(b->coded.size()));
    if (!b->symbols.empty()) s.last_block_type = b->type;
    std::vector<uint8_t>().swap(b->coded);
    std::vector<uint32_t>().swap(b->symbols);
    written++;
    // The source is all read: the display follows the coded size and the user may ask
    // to stop, which takes effect when the entry is complete.
    if (s.hooks.progress) s.hooks.progress(s.hooks.context, progress_add);
  }
}

// Cuts the joined symbol stream into the blocks one thread's parse would have made,
// has them coded, and puts them out in order. Returns the number of chunks whose
// speculative parse was taken up.
uint32_t code_joined(engine_stream& s, parallel_job& job, const std::vector<uint8_t>& data, block_queue& q) {
  auto cs = engine_stream_create();
  bool fast = job.level <= 2;
  uint32_t position = 0, block_start = 0, origin = 0, entered = 0, from = 0;
  uint32_t symbols = 0, matches = 0;
  size_t written = 0;
  auto block = std::make_unique<block_task>();
  block->symbols.reserve(max_block_symbols);
  int k = 0;
  uint32_t joined = 0;
  for (;;) {
    chunk_parse& c = *job.chunks[k];
    c.done.wait(0, std::memory_order_acquire);
    size_t event = 0;
    if (k > 0) {
      while (event < c.slides.size() && c.slides[event].position <= entered) event++;
    }
    bool ends = c.met < 0;
    uint32_t to = ends ? static_cast<uint32_t>(c.symbols.size()) : c.meet_own_index;
    for (uint32_t i = from; i < to; i++) {
      uint32_t symbol = c.symbols[i];
      uint16_t distance = static_cast<uint16_t>(symbol >> 8), value = static_cast<uint16_t>(symbol & 0xFF);
      if (s.hooks.symbol_trace) s.hooks.symbol_trace(s.hooks.context, distance, value);
      block->symbols.push_back(symbol);
      symbols++;
      if (distance) matches++;
      // The lazy parse emits a symbol in the step after its first byte.
      uint32_t step = fast ? position : position + 1;
      position += distance ? value + 3u : 1u;
      bool full = symbols == max_block_symbols || matches == max_block_matches;
      if (full && !(ends && i + 1 == to && c.last_unflushed)) {
        while (event < c.slides.size() && c.slides[event].position <= step) origin = c.slides[event++].origin;
        block->data = block_bytes(data, block_start, origin);
        block->length = position - block_start;
        block_cut(q, block);
        block_start = position;
        symbols = matches = 0;
      }
    }
    if (ends) {
      block->data = block_bytes(data, block_start, c.final_origin);
      block->length = position - block_start;
      block->last = true;
      block_cut(q, block);
      {
        std::lock_guard<std::mutex> hold(q.lock);
        q.closed = true;
      }
      q.ready.notify_all();
      blocks_write(s, q, written, true, *cs);
      return joined;
    }
    while (event < c.slides.size() && c.slides[event].position <= c.meet_position) origin = c.slides[event++].origin;
    entered = c.meet_position;
    from = c.meet_their_index;
    int next = c.met;
    joined++;
    std::vector<uint32_t>().swap(c.symbols);
    // Its steps may still be read by a parse of an earlier chunk until that one ends.
    bool unread = true;
    for (int j = 0; j < k && unread; j++) {
      const chunk_parse& e = *job.chunks[j];
      unread = e.claim.load(std::memory_order_acquire) == 2 || e.done.load(std::memory_order_acquire) == 1;
    }
    if (unread) {
      std::vector<step_state>().swap(c.states);
      std::vector<long_match>().swap(c.longs);
    }
    blocks_write(s, q, written, false, *cs);
    k = next;
  }
}

}  // namespace

void entry_compress_parallel(engine_stream& s, const parallel_pack_options& options) {
  // A part of an entry split over volumes records the CRC-32 of the source read when the
  // volume filled, which only one thread's reading gives.
  if (options.threads <= 1 || s.volume_index != 0) {
    entry_compress(s);
    return;
  }
  entry_begin(s);
  crc_update(s, nullptr, 0);
  if (s.password_set && s.password[0]) cipher_key(s);
  block_reset(s);

  // The whole source, read (counted and checksummed) as one thread would read it.
  std::vector<uint8_t> data;
  data.reserve(s.entry_unpacked_size);
  for (;;) {
    size_t have = data.size();
    if (have >= largest_source) break;
    data.resize(have + window_half);
    uint16_t n = source_read(s, data.data() + have, window_half);
    data.resize(have + n);
    if (n == 0) break;
  }

  parallel_job job;
  job.data = data.data();
  job.size = static_cast<uint32_t>(data.size());
  job.level = s.level > 7 ? 7 : s.level;
  job.refuse_chunk = options.refuse_chunk;
  uint32_t threads = static_cast<uint32_t>(options.threads);
  uint32_t chunk = options.chunk_size;
  if (chunk == 0) chunk = std::clamp<uint32_t>(job.size / (threads * 4), 1u << 20, 8u << 20);
  chunk = std::max(chunk, smallest_chunk);
  // The last chunk is at least one chunk long, so every primed start is far from the end.
  uint32_t count = std::max<uint32_t>(1, job.size / chunk);
  for (uint32_t k = 0; k < count; k++) {
    job.chunks.push_back(std::make_unique<chunk_parse>());
    job.chunks.back()->begin = k * chunk;
  }

  std::atomic<uint32_t> next{0};
  block_queue blocks;
  std::vector<std::thread> workers;
  uint32_t running = std::min(threads, count);
  for (uint32_t t = 0; t < running; t++) {
    workers.emplace_back([&job, &next, &blocks, count] {
      auto stream = engine_stream_create();
      for (uint32_t k; (k = next.fetch_add(1)) < count;) {
        int unclaimed = 0;
        if (job.chunks[k]->claim.compare_exchange_strong(unclaimed, 1)) chunk_run(job, static_cast<int>(k), *stream);
      }
      blocks_code(blocks, *stream);
    });
  }
  uint32_t joined = code_joined(s, job, data, blocks);
  if (options.report) *options.report = {count, joined};
  for (auto& t : workers) t.join();

  out_flush(s);
  entry_finish(s, 1);
}
