// The main window and the windowing system.
// Owner: the caller owns every window returned. Thread: UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace arbora {

// What frames the main window: a title bar and borders the player can drag to resize it, a
// title bar on a window of fixed size, or nothing at all (a window of fixed size too).
enum class Decoration { Resizable, FixedSize, None };

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

enum class ShowCommand { Maximize, Minimize, Restore };

// Size types of a size notification.
enum class SizeType : int { Restored = 0, Minimized = 1, Maximized = 2 };

// The opaque native window handed to Trellis and plug-ins: a GtkWindow* here.
using NativeWindowHandle = void*;

// An icon image; lives as long as the process once loaded.
class Icon {
 public:
  virtual ~Icon() = default;
};

// What the backend reports about the main window, translated from its toolkit's events.
class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;
  virtual void OnDestroy() = 0;
  virtual void OnSize(SizeType type) = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual NativeWindowHandle Handle() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Plain show, then an immediate repaint.
  virtual void Show() = 0;
  virtual void ShowState(ShowCommand command) = 0;
  // Client area, origin 0, 0.
  virtual Rect GetClientRect() = 0;
  // The frame's top-left corner to the given screen position; the size stays. Neither of these
  // two raises or activates the window.
  virtual void Move(std::int32_t x, std::int32_t y) = 0;
  // The client area's size; the position stays.
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  virtual void BringToForeground() = 0;
  // Closes the window as the close box would, and returns once that has been handled.
  virtual void Close() = 0;
  // Fills the monitor without decorations; leaving puts the window back where and as large as
  // it was.
  virtual void SetFullscreen(bool on) = 0;
  // Lets the player move the window with the pointer whose primary button is held, as a drag
  // on the title bar would.
  virtual void BeginMoveDrag() = 0;
  // False where the display server keeps window placement to itself (Wayland): moves are then
  // ignored.
  virtual bool CanSetPosition() = 0;
};

struct MainWindowParams {
  std::string title;
  Decoration decoration = Decoration::Resizable;
  // The client area, in device pixels.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::shared_ptr<Icon> icon;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Logical pixels per inch that make configured sizes come out right at the display's
  // scaling; 0 when it cannot be read.
  virtual int GetDpi() = 0;
  // Null when the file cannot be opened or decoded.
  virtual std::shared_ptr<Icon> LoadIconFromImageFile(const std::string& path) = 0;
  // The same for an image file's bytes held in memory (the bundle); the bytes are not kept.
  virtual std::shared_ptr<Icon> LoadIconFromImageData(const std::byte* data, std::size_t size) = 0;
  // False when no display could be opened: no window can be made.
  virtual bool HasDisplay() = 0;
  // Created hidden. Null on failure. The sink must outlive the window.
  virtual std::unique_ptr<NativeWindow> CreateMainWindow(const MainWindowParams& params,
                                                         WindowEventSink& events) = 0;
};

}  // namespace arbora
