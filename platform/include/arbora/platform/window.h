// The main window and the windowing system.
// Style values are those of the Windows window styles, kept as our own constants so that the
// portable bookkeeping (style selection, fullscreen save and restore) stays testable; the
// backend maps caption to decorations and thick frame to resizability.
// Owner: the caller owns every window returned. Thread: UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace arbora {

namespace window_style {
inline constexpr std::uint32_t kOverlapped = 0x00000000;
inline constexpr std::uint32_t kCaption = 0x00C00000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kThickFrame = 0x00040000;
inline constexpr std::uint32_t kMinimizeBox = 0x00020000;
inline constexpr std::uint32_t kMaximizeBox = 0x00010000;
inline constexpr std::uint32_t kOverlappedWindow =
    kOverlapped | kCaption | kSysMenu | kThickFrame | kMinimizeBox | kMaximizeBox;
}  // namespace window_style

namespace window_ex_style {
inline constexpr std::uint32_t kDlgModalFrame = 0x00000001;
inline constexpr std::uint32_t kWindowEdge = 0x00000100;
inline constexpr std::uint32_t kClientEdge = 0x00000200;
inline constexpr std::uint32_t kStaticEdge = 0x00020000;
}  // namespace window_ex_style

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
  // Every move, finished or in progress.
  virtual void OnMove() = 0;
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
  virtual std::uint32_t GetStyle() = 0;
  // Takes effect at once, frame included.
  virtual void SetStyle(std::uint32_t style) = 0;
  virtual std::uint32_t GetExStyle() = 0;
  virtual void SetExStyle(std::uint32_t exStyle) = 0;
  // Outer rectangle in screen coordinates.
  virtual Rect GetWindowRect() = 0;
  // Client area, origin 0, 0.
  virtual Rect GetClientRect() = 0;
  // The whole monitor nearest to the window, in screen coordinates.
  virtual Rect GetMonitorRect() = 0;
  // The outer top-left corner to the given screen position; the size stays. Neither of these
  // three raises or activates the window.
  virtual void Move(std::int32_t x, std::int32_t y) = 0;
  // The outer size; the position stays.
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  // Both at once: the outer rectangle in screen coordinates.
  virtual void Place(const Rect& outer) = 0;
  virtual void BringToForeground() = 0;
  // Closes the window as the close box would, and returns once that has been handled.
  virtual void Close() = 0;
  // The window manager's fullscreen hint; false when it could not be given.
  virtual bool MarkFullscreen(bool on) = 0;
  // True when the hint alone fills the screen and leaving it puts the window back exactly where
  // and as large as it was, so the caller changes neither style nor placement itself.
  virtual bool PlacesFullscreenItself() = 0;
  // Lets the player move the window with the pointer whose primary button is held, as a drag
  // on the title bar would.
  virtual void BeginMoveDrag() = 0;
  // False where the display server keeps window placement to itself (Wayland): moves are then
  // ignored.
  virtual bool CanSetPosition() = 0;
};

struct MainWindowParams {
  std::string title;
  std::uint32_t style = window_style::kOverlappedWindow;
  std::int32_t outerWidth = 0;
  std::int32_t outerHeight = 0;
  std::shared_ptr<Icon> icon;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Logical pixels per inch that make configured sizes come out right at the display's
  // scaling; 0 when it cannot be read.
  virtual int GetDpi() = 0;
  virtual Size OuterSizeForClient(std::int32_t clientWidth, std::int32_t clientHeight,
                                  std::uint32_t style, std::uint32_t exStyle) = 0;
  // Null when the file cannot be opened or decoded.
  virtual std::shared_ptr<Icon> LoadIconFromImageFile(const std::string& path) = 0;
  // The same for an image file's bytes held in memory (the bundle); the bytes are not kept.
  virtual std::shared_ptr<Icon> LoadIconFromImageData(const std::byte* data, std::size_t size) = 0;
  // The program's own icon, or null.
  virtual std::shared_ptr<Icon> LoadDefaultIcon() = 0;
  // False when no display could be opened: no window can be made.
  virtual bool HasDisplay() = 0;
  // Created hidden. Null on failure. The sink must outlive the window.
  virtual std::unique_ptr<NativeWindow> CreateMainWindow(const MainWindowParams& params,
                                                         WindowEventSink& events) = 0;
};

}  // namespace arbora
