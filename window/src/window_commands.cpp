#include "arbora/window/window_commands.h"

#include <algorithm>

namespace arbora {
namespace {

// Pages send any 32-bit value. Far beyond any screen, this bound keeps a position plus a size
// plus a frame within 32 bits in every backend.
constexpr std::int32_t kMaxCoordinate = 1 << 24;

std::int32_t Bounded(std::int32_t value) {
  return std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
}

}  // namespace

void WindowCommands::SetFullscreen(bool on) {
  uiThread_.Check();
  if (on == isFullscreen_) return;
  isFullscreen_ = on;
  window_.SetFullscreen(on);
}

void WindowCommands::SetClientSize(std::int32_t width, std::int32_t height) {
  uiThread_.Check();
  if (isFullscreen_ || width <= 0 || height <= 0) return;
  window_.Resize(Bounded(dpi_.ScaleForDpi(width)), Bounded(dpi_.ScaleForDpi(height)));
}

void WindowCommands::Move(std::int32_t x, std::int32_t y) {
  uiThread_.Check();
  if (isFullscreen_) return;
  window_.Move(Bounded(dpi_.ScaleForDpi(x)), Bounded(dpi_.ScaleForDpi(y)));
}

}  // namespace arbora
