/*
 * Worker threads share one queue guarded by mutex_: Post appends a job and wakes one worker, and
 * Work takes from the front and runs the job with the lock released.
 */
#include "scheme_workers.h"

#include <utility>

namespace arbora {

SchemeWorkers::SchemeWorkers(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](const std::stop_token& stop) { Work(stop); });
  }
}

SchemeWorkers::~SchemeWorkers() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    // Emptied before the stop is requested: the wait in Work still returns true while jobs are
    // left, even after a stop, so the workers would run them all first.
    dropped.swap(jobs_);
  }
  for (std::jthread& thread : threads_) thread.request_stop();
  threads_.clear();
}

void SchemeWorkers::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SchemeWorkers::Work(const std::stop_token& stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace arbora
