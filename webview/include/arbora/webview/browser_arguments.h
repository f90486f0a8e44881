// What an app's "chromium-args" ask of the browser, read as the features they stand for.
#pragma once

#include <string>
#include <vector>

#include "arbora/platform/browser.h"

namespace arbora {

struct BrowserArguments {
  BrowserFeatures features;
  // Arguments with no meaning here, in the order given.
  std::vector<std::string> ignored;
};

// Pages served by arbora itself get threads for WebAssembly; a remote page gets them only
// when the app asks for them.
BrowserArguments ReadBrowserArguments(const std::string& chromiumArgs, bool servedByArbora);

}  // namespace arbora
