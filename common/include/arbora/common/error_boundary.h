// The one error boundary. Where C calls into arbora (callbacks from GLib, GTK, WebKit and
// GStreamer, the C exports of Trellis and of the modules) and where arbora calls into a plug-in,
// nothing may unwind further: the fault is written to stderr with the name of that edge, and the
// caller gets the edge's fallback. Everywhere else exceptions travel up to one of these edges.
// Header only: the browser module and the web-process extension link no arbora library.
#pragma once

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

namespace arbora {

// Writes "arbora: <edge> failed: <what>" whatever ARBORA_DEBUG says: this is a fault of arbora or
// of a plug-in, not something the page was refused. Allocates nothing, so that it can report an
// allocation failure too.
inline void ReportEdgeFault(std::string_view edge, std::string_view what) noexcept {
  std::fprintf(stderr, "arbora: %.*s failed: %.*s\n", static_cast<int>(edge.size()), edge.data(),
               static_cast<int>(what.size()), what.data());
}

// Reports the exception being handled; call it from a catch block only.
inline void ReportCurrentException(std::string_view edge) noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    ReportEdgeFault(edge, error.what());
  } catch (...) {
    ReportEdgeFault(edge, "an exception that is not a std::exception");
  }
}

// Runs `call` at the edge named `edge`; what it throws is reported and goes no further.
template <typename Call>
void GuardEdge(std::string_view edge, Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (...) {
    ReportCurrentException(edge);
  }
}

// As above, for an edge that answers: `fallback` when `call` throws.
template <typename Result, typename Call>
Result GuardEdge(std::string_view edge, Result fallback, Call&& call) noexcept {
  try {
    return std::forward<Call>(call)();
  } catch (...) {
    ReportCurrentException(edge);
  }
  return fallback;
}

}  // namespace arbora
