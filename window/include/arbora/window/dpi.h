// Logical pixels (package.json, page messages) to device pixels.
#pragma once

#include <cstdint>

#include "arbora/platform/window.h"

namespace arbora {

class DpiScale {
 public:
  explicit DpiScale(WindowSystem& windows) : windows_(windows) {}
  // ceil(value x factor) in single precision. The factor is measured on first use and kept;
  // a DPI of 0 leaves it unmeasured, so every value scales to 0 until it can be read.
  std::int32_t ScaleForDpi(std::int32_t value);

 private:
  WindowSystem& windows_;
  float dpiScale_ = 0.0F;
};

// The main window's frame from the configuration's caption and resizable switches; a window
// without a caption keeps its size.
Decoration MainWindowDecoration(bool caption, bool resizable);

}  // namespace arbora
