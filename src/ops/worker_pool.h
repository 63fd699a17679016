// Worker threads for the operations: each owns an engine stream and runs the jobs the
// main thread hands it, in the order given, while the main thread shows their progress
// and results in the order the one-thread run would.
//
// Only the engine and the file services run on a worker (the platform handle calls,
// dos_read_at); everything the screen, the settings, the catalogue or the progress
// record hold stays on the main thread. A worker reports what it saw as progress
// points: the counters the progress lines read, taken after every chunk, so the main
// thread can draw the very lines the single-threaded run draws.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"

// The stream counters the progress lines read, as they stood after one chunk.
struct progress_point {
  uint32_t bytes_written = 0;
  uint32_t bytes_read = 0;
  uint32_t entry_coded_size = 0;
  uint32_t entry_source_size = 0;
  uint8_t last_block_type = 0;
};
progress_point point_of(const engine_stream& s);
// Puts a point's counters into `s` (the stream the progress lines read).
void apply_point(engine_stream& s, const progress_point& p);

struct worker_pool;

// One piece of work. `run` is called on a worker with that worker's stream; it calls
// job_progress after every chunk. The fields below `run` are the pool's.
struct worker_job {
  void (*run)(engine_stream& s, worker_job& job) = nullptr;
  void* data = nullptr;                // the caller's record of the job
  worker_pool* pool = nullptr;
  std::vector<progress_point> points;  // guarded by the pool
  bool started = false;                // guarded by the pool
  bool done = false;                   // guarded by the pool; set when run returned or the job was dropped
  bool dropped = false;                // stopped before it started
};

// What every worker's stream takes from the run: a copy set before the pool starts (the
// main thread's own stream is set again for each entry while the workers read theirs),
// cleared when it stops.
struct worker_stream_settings {
  uint8_t level = 0;
  bool password_set = false;
  char password[password_capacity] = {};
  bool archive_enciphered = false;
  uint8_t archive_password_check = 0;
};

struct worker_pool {
  std::mutex guard;
  std::condition_variable work_ready;   // a job was queued, or the pool stops
  std::condition_variable job_changed;  // a job made progress or ended
  std::deque<worker_job*> queue;        // jobs not yet started, first first
  bool stopping = false;
  // Wake-ups cost system calls: a worker is woken only when one waits for work, and the
  // main thread only while it waits on a job.
  int idle_workers = 0;
  bool main_waiting = false;
  // Workers are started as jobs wait for them, up to `most`: a run whose jobs one worker
  // keeps up with starts no more. `starting`: started, not yet waiting for work.
  int most = 0;
  int starting = 0;
  worker_stream_settings settings;   // set by the caller before pool_start; read by the workers
  std::vector<std::thread> threads;  // main thread only
};

// Starts the pool with at most `count` workers, each with a stream of its own that
// takes the pool's settings before it runs a job. No worker starts before a job waits.
void pool_start(worker_pool& pool, int count);
// Queues a job; the caller keeps it alive until it is done.
void pool_submit(worker_pool& pool, worker_job& job);
// Called by a job on its worker after every chunk: records the stream's point.
void job_progress(worker_job& job, const engine_stream& s);
// Waits for `job` to end, calling `on_point` on the main thread for every point it
// reports (from index `seen` on, which is advanced), as the points arrive.
void pool_follow(worker_pool& pool, worker_job& job, size_t& seen, void (*on_point)(const progress_point& p, void* context),
                 void* context);
// Drops the jobs not yet started (done and dropped), waits for the running ones and
// ends the workers. Safe to call twice; a pool that never started is left alone.
void pool_stop(worker_pool& pool);
bool pool_running(const worker_pool& pool);
