// Debug builds check that an object meant for one thread (the UI thread) is only used there: the
// thread that makes the object is its thread. Release builds check nothing and store nothing.
#pragma once

#include <cassert>
#include <thread>

namespace arbora {

class ThreadAffinity {
 public:
  // At the top of each method that must run on the object's thread.
  void Check() const noexcept { assert(std::this_thread::get_id() == owner_ && "wrong thread"); }

#ifndef NDEBUG
 private:
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace arbora
