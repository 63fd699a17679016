// Worker threads with their own engine streams, a first-in first-out job queue, and the
// progress points through which the main thread follows a job.
#include "ops/worker_pool.h"

#include <cstring>

#include "platform/threads.h"

namespace {

void worker_main(worker_pool* pool) {
  set_worker_thread(true);
  // Made here: each stream is half a megabyte to clear, which the main thread would
  // otherwise pay for every worker before the first job, one after the other.
  const std::unique_ptr<engine_stream> stream = engine_stream_create();
  engine_stream* s = stream.get();
  const worker_stream_settings& settings = pool->settings;
  s->level = settings.level;
  s->password_set = settings.password_set;
  std::memcpy(s->password, settings.password, sizeof s->password);
  s->archive_enciphered = settings.archive_enciphered;
  s->archive_password_check = settings.archive_password_check;
  bool started = true;
  for (;;) {
    worker_job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(pool->guard);
      if (started) --pool->starting;
      started = false;
      ++pool->idle_workers;
      pool->work_ready.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
      --pool->idle_workers;
      if (pool->queue.empty()) return;  // stopping, nothing left to run
      job = pool->queue.front();
      pool->queue.pop_front();
      job->started = true;
    }
    job->run(*s, *job);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(pool->guard);
      job->done = true;
      wake = pool->main_waiting;
    }
    if (wake) pool->job_changed.notify_all();
  }
}

}  // namespace

progress_point point_of(const engine_stream& s) {
  return progress_point{s.bytes_written, s.bytes_read, s.entry_coded_size, s.entry_source_size, s.last_block_type};
}

void apply_point(engine_stream& s, const progress_point& p) {
  s.bytes_written = p.bytes_written;
  s.bytes_read = p.bytes_read;
  s.entry_coded_size = p.entry_coded_size;
  s.entry_source_size = p.entry_source_size;
  s.last_block_type = p.last_block_type;
}

void pool_start(worker_pool& pool, int count) {
  if (count < 1) return;
  pool.stopping = false;
  pool.most = count;  // the first job starts the first worker
}

bool pool_running(const worker_pool& pool) { return pool.most > 0; }

void pool_submit(worker_pool& pool, worker_job& job) {
  job.pool = &pool;
  bool wake = false, grow = false;
  {
    std::lock_guard<std::mutex> lock(pool.guard);
    pool.queue.push_back(&job);
    wake = pool.idle_workers > 0;
    // Another worker only when the jobs waiting outnumber the workers about to take one.
    grow = static_cast<int>(pool.threads.size()) < pool.most &&
           pool.queue.size() > static_cast<size_t>(pool.idle_workers + pool.starting);
    if (grow) ++pool.starting;
  }
  if (wake) pool.work_ready.notify_one();
  if (grow) pool.threads.emplace_back(worker_main, &pool);
}

void job_progress(worker_job& job, const engine_stream& s) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(job.pool->guard);
    job.points.push_back(point_of(s));
    wake = job.pool->main_waiting;
  }
  if (wake) job.pool->job_changed.notify_all();
}

void pool_follow(worker_pool& pool, worker_job& job, size_t& seen, void (*on_point)(const progress_point& p, void* context),
                 void* context) {
  for (;;) {
    std::vector<progress_point> fresh;
    bool finished = false;
    {
      std::unique_lock<std::mutex> lock(pool.guard);
      pool.main_waiting = true;
      pool.job_changed.wait(lock, [&] { return job.done || job.points.size() > seen; });
      pool.main_waiting = false;
      fresh.assign(job.points.begin() + static_cast<std::ptrdiff_t>(seen), job.points.end());
      seen = job.points.size();
      finished = job.done;
    }
    if (on_point)
      for (const progress_point& p : fresh) on_point(p, context);
    if (finished) return;
  }
}

void pool_stop(worker_pool& pool) {
  if (pool.most == 0) return;
  {
    std::lock_guard<std::mutex> lock(pool.guard);
    for (worker_job* job : pool.queue) {
      job->dropped = true;
      job->done = true;
    }
    pool.queue.clear();
    pool.stopping = true;
  }
  pool.work_ready.notify_all();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
  pool.starting = 0;
  pool.most = 0;
  pool.settings = worker_stream_settings{};  // the password goes with the workers
  pool.job_changed.notify_all();
}
