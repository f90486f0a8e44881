// The browser runtime check and, when the runtime is missing, its download and installation.
// Thread: EnsureBrowserRuntime and InstallBrowserRuntime on the UI thread, before the main loop
// runs; the download or package install they start runs on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "arbora/config/app_config.h"
#include "arbora/installer/distribution_packages.h"
#include "arbora/platform/browser.h"
#include "arbora/platform/dialogs.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/installer.h"
#include "arbora/platform/message_loop.h"
#include "arbora/window/dpi.h"

namespace arbora {

// The runtime folder of the fixed distribution mode, passed on as this relative name.
inline constexpr const char* kFixedRuntimeFolder = "webview2";
// The downloaded installer's name inside the user data folder.
inline constexpr const char* kInstallerFileName = "Webview2Setup.exe";

inline constexpr const char* kFixedRuntimeMissingMessage =
    "This app is set to \"fixed\" distribution mode, but its web engine failed to start. Check "
    "that the \"webview2\" subfolder holds arbora-webkit.so and that the WebKitGTK 4.1 "
    "libraries it needs can be found.";

// What the installer works with. Every reference outlives the call it is passed to.
struct InstallerContext {
  Dialogs& dialogs;
  MessageLoop& loop;
  FileSystem& files;
  BrowserRuntime& browser;
  InstallerUi& ui;
  Downloader& downloader;
  TrustVerifier& trust;
  ProcessLauncher& processes;
  PackageInstaller& packages;
  DpiScale& dpi;
  // Empty: the engine comes from the distribution's packages, through the package service.
  std::string downloadUrl;
  // Where the reasons behind the boxes go for the developer.
  std::ostream& diagnostics;
};

struct RuntimeCheck {
  bool ok = false;
  // "webview2" in the fixed distribution mode; none for the installed runtime.
  std::optional<std::string> browserFolder;
};

// Makes sure a browser runtime is there. In the evergreen mode a missing engine is installed
// from the configured download, or else, with the user's consent, as the distribution's package
// through the package service; where neither can happen the box says what to install. A runtime
// module that fails for another reason is reported with its file and reason. On failure the user
// has already been told; the caption of every box is the window title.
RuntimeCheck EnsureBrowserRuntime(InstallerContext& context, const AppConfig& config,
                                  const std::string& userDataFolder);

// Downloads the installer into `userDataFolder` with a progress window, and runs it when its
// signature is trusted. Reports only the failures of setting up the window; the caller's second
// runtime check decides the rest.
void InstallBrowserRuntime(InstallerContext& context, const std::string& userDataFolder,
                           const AppConfig& config);

// What to install where no install happens, or after one failed: the distribution's package and
// command when known, else the engine's library.
std::string HowToInstallEngine(const std::optional<EnginePackage>& package);

// The box for a runtime module that cannot be loaded although the engine may be there.
std::string BrokenModuleMessage(const RuntimeProblem& problem);

// The fixed mode's box: kFixedRuntimeMissingMessage and, when the reason is known, the library
// that is missing or too old and what to do about it.
std::string FixedRuntimeMessage(const std::optional<RuntimeProblem>& problem);

// The bar position for a download's progress: bytes x 100 / total in single precision,
// truncated. Nullopt when the total is unknown (0): the bar stays where it is.
std::optional<int> ProgressBarPosition(std::uint64_t bytesSoFar, std::uint64_t expectedTotal);

}  // namespace arbora
