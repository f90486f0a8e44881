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
  if (window_.PlacesFullscreenItself()) {
    window_.MarkFullscreen(on);
    return;
  }
  if (on) {
    savedStyle_ = window_.GetStyle();
    savedExStyle_ = window_.GetExStyle();
    savedRect_ = window_.GetWindowRect();
    window_.SetStyle(savedStyle_ & ~(window_style::kCaption | window_style::kThickFrame));
    using namespace window_ex_style;
    window_.SetExStyle(savedExStyle_ & ~(kDlgModalFrame | kWindowEdge | kClientEdge | kStaticEdge));
    window_.Place(window_.GetMonitorRect());
  } else {
    window_.SetStyle(savedStyle_);
    window_.SetExStyle(savedExStyle_);
    window_.Place(savedRect_);
  }
  // Made at every change, so a hint the window manager refused is given again next time.
  window_.MarkFullscreen(on);
}

void WindowCommands::SetClientSize(std::int32_t width, std::int32_t height) {
  uiThread_.Check();
  if (isFullscreen_ || width <= 0 || height <= 0) return;
  const Size outer = windows_.OuterSizeForClient(Bounded(dpi_.ScaleForDpi(width)),
                                                 Bounded(dpi_.ScaleForDpi(height)),
                                                 window_.GetStyle(), window_.GetExStyle());
  window_.Resize(outer.width, outer.height);
}

void WindowCommands::Move(std::int32_t x, std::int32_t y) {
  uiThread_.Check();
  if (isFullscreen_) return;
  window_.Move(Bounded(dpi_.ScaleForDpi(x)), Bounded(dpi_.ScaleForDpi(y)));
}

void WindowCommands::RemoveCaption() {
  uiThread_.Check();
  window_.SetStyle(window_.GetStyle() & ~window_style::kCaption);
}

}  // namespace arbora
