// Tests of the worker pool's queue: jobs start in the order queued, a job of a higher
// priority before those of a lower one still waiting, and the main thread follows each.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "ops/worker_pool.h"

namespace {

// What the jobs share: a gate the first job waits at, so the rest queue up behind it,
// and the order the jobs ran in.
struct job_log {
  std::mutex guard;
  std::condition_variable changed;
  bool entered = false;  // the gate's job runs: what is queued now waits behind it
  bool open = false;
  std::vector<int> order;
};

struct logged_job {
  worker_job work;
  job_log* log = nullptr;
  int id = 0;
  bool gate = false;
};

void run_logged(engine_stream& s, worker_job& w) {
  logged_job& j = *static_cast<logged_job*>(w.data);
  std::unique_lock<std::mutex> lock(j.log->guard);
  if (j.gate) {
    j.log->entered = true;
    j.log->changed.notify_all();
    j.log->changed.wait(lock, [&] { return j.log->open; });
  }
  j.log->order.push_back(j.id);
  lock.unlock();
  job_progress(w, s);
}

TEST(worker_pool, higher_priorities_start_first_and_equal_ones_in_the_order_queued) {
  const struct {
    const char* what;
    std::vector<uint32_t> priorities;  // of the jobs queued behind the gate, in order
    std::vector<int> order;            // the order they ran in (the gate's job is 0)
  } cases[] = {
      {"no priorities: first in, first out", {0, 0, 0}, {0, 1, 2, 3}},
      {"a large job queued last starts first", {0, 0, 30}, {0, 3, 1, 2}},
      {"largest first, equal ones as queued", {5, 0, 9, 5, 0, 9}, {0, 3, 6, 1, 4, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    job_log log;
    std::vector<logged_job> jobs(c.priorities.size() + 1);
    worker_pool pool;
    pool_start(pool, 1);
    for (size_t i = 0; i < jobs.size(); ++i) {
      jobs[i].work.run = run_logged;
      jobs[i].work.data = &jobs[i];
      jobs[i].work.priority = i == 0 ? 0 : c.priorities[i - 1];
      jobs[i].log = &log;
      jobs[i].id = static_cast<int>(i);
      jobs[i].gate = i == 0;
      pool_submit(pool, jobs[i].work);
      if (i == 0) {
        std::unique_lock<std::mutex> lock(log.guard);
        log.changed.wait(lock, [&] { return log.entered; });
      }
    }
    {
      std::lock_guard<std::mutex> lock(log.guard);
      log.open = true;
    }
    log.changed.notify_all();
    for (logged_job& j : jobs) {
      size_t seen = 0;
      pool_follow(pool, j.work, seen, nullptr, nullptr);
      EXPECT_EQ(seen, 1u) << j.id;  // its one point reached the main thread
    }
    pool_stop(pool);
    EXPECT_EQ(log.order, c.order);
  }
}

}  // namespace
