// Calls from GLib signal handlers into the portable code's handlers.
#pragma once

#include <utility>

namespace arbora {

// Runs a handler of the portable code; nothing it throws may cross the GLib callback.
template <typename Function, typename... Args>
auto Guarded(const Function& handler, Args&&... args) {
  using Result = decltype(handler(std::forward<Args>(args)...));
  try {
    if (handler) return handler(std::forward<Args>(args)...);
  } catch (...) {
    // The page's request is answered as if no handler had acted.
  }
  return Result();
}

}  // namespace arbora
