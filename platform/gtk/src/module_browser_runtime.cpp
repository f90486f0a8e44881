#include "module_browser_runtime.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "arbora/common/app_layout.h"
#include "arbora/gtk/browser_module.h"
#include "arbora/gtk/main_loop_post.h"
#include "fixed_runtime_environment.h"

namespace arbora {

struct ModuleBrowserRuntime::Module {
  std::unique_ptr<SharedLibrary> library;
  // Declared after the library, so it is destroyed while the module's code is still there.
  std::unique_ptr<BrowserRuntime> runtime;
};

ModuleBrowserRuntime::ModuleBrowserRuntime(LibraryLoader& libraries, std::string appFolder)
    : libraries_(libraries), appFolder_(std::move(appFolder)) {}

ModuleBrowserRuntime::~ModuleBrowserRuntime() = default;

std::string ModuleBrowserRuntime::ModulePath(
    const std::optional<std::string>& browserFolder) const {
  if (!browserFolder) return appFolder_ + app_layout::kBrowserModuleFile;
  std::string folder =
      browserFolder->starts_with('/') ? *browserFolder : appFolder_ + *browserFolder;
  if (!folder.ends_with('/')) folder += '/';
  return folder + app_layout::kBrowserModuleFile;
}

BrowserRuntime* ModuleBrowserRuntime::RuntimeFor(const std::optional<std::string>& browserFolder) {
  const std::string path = ModulePath(browserFolder);
  auto found = modules_.find(path);
  if (found == modules_.end()) {
    auto module = std::make_unique<Module>();
    if (browserFolder) PrepareFixedRuntime(appFolder_, path.substr(0, path.rfind('/') + 1));
    std::string failure;
    module->library = libraries_.LoadExplained(path, failure);
    if (module->library) {
      auto* create =
          module->library->Get<CreateBrowserRuntimeFunction>(kCreateBrowserRuntimeSymbol);
      if (create != nullptr) module->runtime.reset(create());
      failure = create == nullptr ? std::string("exports no ") + kCreateBrowserRuntimeSymbol
                                  : "made no browser runtime";
    }
    // A module that is not there yet may be installed before the next check.
    if (!module->runtime) {
      failures_[path] = ClassifyModuleFailure(path, failure);
      return nullptr;
    }
    failures_.erase(path);
    found = modules_.emplace(path, std::move(module)).first;
  }
  return found->second->runtime.get();
}

std::optional<RuntimeProblem> ModuleBrowserRuntime::WhyUnavailable(
    const std::optional<std::string>& browserFolder) {
  const auto found = failures_.find(ModulePath(browserFolder));
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> ModuleBrowserRuntime::GetAvailableBrowserVersion(
    const std::optional<std::string>& browserFolder) {
  BrowserRuntime* runtime = RuntimeFor(browserFolder);
  if (runtime == nullptr) return std::nullopt;
  return runtime->GetAvailableBrowserVersion(std::nullopt);
}

void ModuleBrowserRuntime::CreateEnvironment(const std::optional<std::string>& browserFolder,
                                             const std::string& userDataFolder,
                                             const EnvironmentOptions& options,
                                             EnvironmentCreatedHandler handler) {
  BrowserRuntime* runtime = RuntimeFor(browserFolder);
  if (runtime != nullptr) {
    runtime->CreateEnvironment(std::nullopt, userDataFolder, options, std::move(handler));
    return;
  }
  // The caller treats null as a failed creation.
  PostToMainLoop([handler = std::move(handler)] { handler(nullptr); });
}

RuntimeProblem ClassifyModuleFailure(const std::string& modulePath, const std::string& failure) {
  // The loader's text begins with the file it failed on, a bare name or a path. Only the
  // libraries the engine's package brings (WebKitGTK's own, its HTTP library and GStreamer's),
  // missing or damaged, mean the engine is to be installed; any other file (the module itself,
  // another library) is a broken installation of the program, which that package would not mend.
  static constexpr std::string_view kEngineLibraries[] = {
      "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so", "libgst"};
  std::string_view file = std::string_view(failure).substr(0, failure.find(": "));
  file = file.substr(file.rfind('/') + 1);
  const bool engine = std::any_of(std::begin(kEngineLibraries), std::end(kEngineLibraries),
                                  [file](std::string_view name) { return file.starts_with(name); });
  return {engine ? RuntimeProblem::Kind::EngineMissing : RuntimeProblem::Kind::ModuleBroken,
          modulePath, failure};
}

}  // namespace arbora
