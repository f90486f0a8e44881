// Fitting a window that is larger than the screen's work area.
// The window is made smaller as a whole by lowering the resolution the program works at, which
// is also WebKit's page zoom and the page API's scale: the page keeps its configured size in CSS
// pixels, with a devicePixelRatio that matches the smaller window, instead of being cut by the
// window manager.
#pragma once

#include <optional>

#include "arbora/platform/window.h"

namespace arbora {

struct FittedWindow {
  Size size;
  double resolution = 0;  // dots per inch
};

// Resolutions go down in steps of an eighth of 96 DPI, so the zoom stays a round number.
inline constexpr double kFitResolutionStep = 12;

// `frame` is what decorations add to the client size; nothing when the window fits already,
// or when the area is too small to hold even the frame.
std::optional<FittedWindow> FitWindow(Size window, Size frame, Size area, double resolution);

// The size for a new window on the primary monitor (the first without one); when it has to be
// fitted, the program's resolution is lowered from here on. Decorations are not known before
// the window is mapped, so a decorated window keeps room for a title bar and borders.
Size FitToWorkArea(Size window, bool decorated);

}  // namespace arbora
