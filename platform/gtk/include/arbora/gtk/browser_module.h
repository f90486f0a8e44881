// The contract between arbora and the browser module it loads at run time, so that a missing
// WebKitGTK makes a runtime that is not there rather than a program that cannot start.
#pragma once

#include "arbora/platform/browser.h"

namespace arbora {

inline constexpr const char* kCreateBrowserRuntimeSymbol = "ArboraCreateBrowserRuntime";

// Returns a runtime the caller owns and deletes before unloading the module; null on failure.
using CreateBrowserRuntimeFunction = BrowserRuntime*();

}  // namespace arbora
