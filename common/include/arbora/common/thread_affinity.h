// Checked builds (debug builds, and the sanitizer build that runs the unit tests) stop when an
// object meant for one thread (the UI thread) is used elsewhere: the thread that makes the object
// is its thread. Other builds check nothing and store nothing.
#pragma once

#if !defined(NDEBUG) || defined(ARBORA_CHECK_THREADS)
#define ARBORA_THREAD_CHECKS 1
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

namespace arbora {

class ThreadAffinity {
 public:
  // At the top of each method that must run on the object's thread.
  void Check() const noexcept {
#ifdef ARBORA_THREAD_CHECKS
    if (std::this_thread::get_id() != owner_) {
      std::fputs("arbora: wrong thread: a UI-thread object was used from another thread\n", stderr);
      std::abort();
    }
#endif
  }

#ifdef ARBORA_THREAD_CHECKS
 private:
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace arbora
