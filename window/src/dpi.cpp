#include "arbora/window/dpi.h"

#include <cmath>
#include <limits>

namespace arbora {

std::int32_t DpiScale::ScaleForDpi(std::int32_t value) {
  if (dpiScale_ == 0.0F) dpiScale_ = static_cast<float>(windows_.GetDpi()) / 96.0F;
  // Single precision on purpose: at 110 DPI, 768 must give 880, not 881.
  const float rounded = std::ceil(static_cast<float>(value) * dpiScale_);
  // Page messages carry any 32-bit value: the far ends saturate rather than overflow.
  if (rounded >= 2147483648.0F) return std::numeric_limits<std::int32_t>::max();
  if (rounded < -2147483648.0F) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

Decoration MainWindowDecoration(bool caption, bool resizable) {
  if (!caption) return Decoration::None;
  return resizable ? Decoration::Resizable : Decoration::FixedSize;
}

}  // namespace arbora
