/*
 * Converts lengths to the screen's DPI, rounding up, and picks the main window's style from two
 * flags.
 */
#include "arbora/host/dpi.h"

#include <cmath>

namespace arbora {

std::int32_t DpiScale::ScaleForDpi(std::int32_t value) {
  // Zero means not computed yet; 144 DPI gives 1.5.
  if (dpiScale_ == 0.0F) dpiScale_ = static_cast<float>(windows_.GetDpi()) / 96.0F;
  // Single precision on purpose: at 110 DPI, 768 must give 880, not 881.
  const float product = static_cast<float>(value) * dpiScale_;
  return static_cast<std::int32_t>(std::ceil(product));
}

std::uint32_t MainWindowStyle(bool caption, bool resizable) {
  using namespace window_style;
  // `resizable` has no effect without a caption.
  if (!caption) return kOverlapped;
  if (resizable) return kOverlappedWindow;
  return kOverlapped | kCaption | kSysMenu | kMinimizeBox;
}

}  // namespace arbora
