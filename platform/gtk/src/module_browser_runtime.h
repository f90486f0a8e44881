// The BrowserRuntime of a module loaded at run time: arbora-webkit.so from the executable's
// folder (installed runtime), or from <appFolder>/<browserFolder>/ (a fixed runtime).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "arbora/platform/browser.h"
#include "arbora/platform/library.h"

namespace arbora {

class ModuleBrowserRuntime final : public BrowserRuntime {
 public:
  ModuleBrowserRuntime(LibraryLoader& libraries, std::string appFolder);
  ~ModuleBrowserRuntime() override;

  // Nullopt when the module cannot be loaded or makes no runtime.
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) override;
  // Which module failed and why; a missing WebKitGTK library is the engine missing.
  std::optional<RuntimeProblem> WhyUnavailable(
      const std::optional<std::string>& browserFolder) override;
  // Without a module the handler is still called, later, with null.
  void CreateEnvironment(const std::optional<std::string>& browserFolder,
                         const std::string& userDataFolder, const EnvironmentOptions& options,
                         EnvironmentCreatedHandler handler) override;

 private:
  struct Module;
  BrowserRuntime* RuntimeFor(const std::optional<std::string>& browserFolder);
  std::string ModulePath(const std::optional<std::string>& browserFolder) const;

  LibraryLoader& libraries_;
  std::string appFolder_;
  // Loaded once per folder and kept: environments made by a module must not outlive it.
  std::map<std::string, std::unique_ptr<Module>> modules_;
  // The last failure per module path, until it loads.
  std::map<std::string, RuntimeProblem> failures_;
};

// What a failed load of the module at `modulePath` means, from the loader's words.
RuntimeProblem ClassifyModuleFailure(const std::string& modulePath, const std::string& failure);

}  // namespace arbora
