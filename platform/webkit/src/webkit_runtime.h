// The browser runtime, environment and controller options over WebKitGTK.
#pragma once

#include "arbora/platform/browser.h"

namespace arbora {

class WebKitRuntime final : public BrowserRuntime {
 public:
  // The WebKitGTK version this module runs with; the folder is where the module was found.
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) override;
  void CreateEnvironment(const std::optional<std::string>& browserFolder,
                         const std::string& userDataFolder, const EnvironmentOptions& options,
                         EnvironmentCreatedHandler handler) override;
};

}  // namespace arbora
