// Calls from GLib signal handlers into the portable code's handlers.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "arbora/common/error_boundary.h"

namespace arbora {

// Runs a handler of the portable code at the edge named `edge`; what it throws is reported and
// the caller gets what no handler gives (the page's request is answered as if none had acted).
template <typename Function, typename... Args>
auto Guarded(std::string_view edge, const Function& handler, Args&&... args) {
  using Result = decltype(handler(std::forward<Args>(args)...));
  if constexpr (std::is_void_v<Result>) {
    GuardEdge(edge, [&] {
      if (handler) handler(std::forward<Args>(args)...);
    });
  } else {
    return GuardEdge(edge, Result(), [&]() -> Result {
      return handler ? handler(std::forward<Args>(args)...) : Result();
    });
  }
}

}  // namespace arbora
