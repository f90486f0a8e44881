// What the page and the browser may ask of the main window, in logical pixels: size, position,
// show state, focus, fullscreen with the windowed placement kept, and the frameless look.
// Thread: UI thread only.
#pragma once

#include <cstdint>

#include "arbora/common/thread_affinity.h"
#include "arbora/platform/window.h"
#include "arbora/window/dpi.h"

namespace arbora {

class WindowCommands {
 public:
  WindowCommands(NativeWindow& window, WindowSystem& windows, DpiScale& dpi)
      : window_(window), windows_(windows), dpi_(dpi) {}

  bool IsFullscreen() const { return isFullscreen_; }
  // Fills the monitor, then puts back the style and placement it had; repeats are ignored.
  void SetFullscreen(bool on);
  // Sizes and positions beyond 2^24 device pixels are cut to it.
  // The client area's size; ignored in fullscreen or when either value is 0 or less.
  void SetClientSize(std::int32_t width, std::int32_t height);
  // The outer top-left corner; ignored in fullscreen.
  void Move(std::int32_t x, std::int32_t y);
  void ShowState(ShowCommand command) { window_.ShowState(command); }
  void BringToForeground() { window_.BringToForeground(); }
  void BeginMoveDrag() { window_.BeginMoveDrag(); }
  bool CanMove() { return window_.CanSetPosition(); }
  // A window configured without a caption loses it once it is shown.
  void RemoveCaption();

 private:
  NativeWindow& window_;
  WindowSystem& windows_;
  DpiScale& dpi_;
  bool isFullscreen_ = false;
  std::uint32_t savedStyle_ = 0;
  std::uint32_t savedExStyle_ = 0;
  Rect savedRect_;
  ThreadAffinity uiThread_;
};

}  // namespace arbora
