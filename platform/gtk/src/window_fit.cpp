#include "window_fit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace arbora {

std::optional<FittedWindow> FitWindow(Size window, Size frame, Size area, double resolution) {
  const std::int32_t width = area.width - frame.width;
  const std::int32_t height = area.height - frame.height;
  if (width <= 0 || height <= 0 || window.width <= 0 || window.height <= 0 || resolution <= 0) {
    return std::nullopt;
  }
  if (window.width <= width && window.height <= height) return std::nullopt;
  const double factor = std::min(static_cast<double>(width) / window.width,
                                 static_cast<double>(height) / window.height);
  const double fitted =
      std::max(kFitResolutionStep,
               std::floor(resolution * factor / kFitResolutionStep) * kFitResolutionStep);
  const double ratio = fitted / resolution;
  // The window size was rounded up from the CSS size; scaling it can only add a hair to that.
  const auto scaled = [ratio](std::int32_t value) {
    return static_cast<std::int32_t>(std::ceil(value * ratio - 1e-6));
  };
  return FittedWindow{{scaled(window.width), scaled(window.height)}, fitted};
}

namespace {

constexpr Size kFrameAllowance{8, 32};

// WebKit follows the "gtk-xft-dpi" setting; GTK derives the screen resolution from it when
// the program sets it. The two differ by GDK_DPI_SCALE, so the setting is scaled, not replaced.
void UseResolution(double resolution, double current) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gint dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  const double value = dpi > 0 ? dpi * resolution / current : resolution * 1024;
  g_object_set(settings, "gtk-xft-dpi", static_cast<gint>(std::lround(value)), nullptr);
}

}  // namespace

Size FitToWorkArea(Size window, bool decorated) {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  if (display == nullptr || screen == nullptr) return window;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return window;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const double resolution = gdk_screen_get_resolution(screen);
  const double current = resolution > 0 ? resolution : 96;
  const auto fit =
      FitWindow(window, decorated ? kFrameAllowance : Size{}, {area.width, area.height}, current);
  if (!fit) return window;
  UseResolution(fit->resolution, current);
  return fit->size;
}

}  // namespace arbora
