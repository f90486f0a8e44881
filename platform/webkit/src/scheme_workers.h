// A fixed set of threads that answer app-scheme requests away from the UI thread, so that a slow
// disk stalls a request, never the page's frames and input.
// Owner: the view host. Thread: Post and the destructor on one thread (the UI thread); jobs run
// on the workers, several at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace arbora {

class SchemeWorkers {
 public:
  explicit SchemeWorkers(std::size_t threads);
  SchemeWorkers(const SchemeWorkers&) = delete;
  SchemeWorkers& operator=(const SchemeWorkers&) = delete;
  // Drops the jobs not yet started (on the calling thread) and waits for the running ones.
  ~SchemeWorkers();

  // Runs `job` on a worker once one is free; jobs start in the order they were posted.
  void Post(std::function<void()> job);

 private:
  void Work(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  // Last, so that the threads are gone before what they use.
  std::vector<std::jthread> threads_;
};

}  // namespace arbora
