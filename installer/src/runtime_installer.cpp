#include "arbora/installer/runtime_installer.h"

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace arbora {

namespace {

using SetProgress = std::function<void(int percent)>;

// One long job (a download, a package install) on a thread of its own while the UI thread runs
// the loop of the progress window, whose bar the job moves. The window may be missing or closed
// by the user early; the job goes on. Shared by the UI thread, which owns it and waits for the
// job's thread before it goes, and the job's thread, which touches the window only through
// InvokeSync.
class ProgressRun {
 public:
  explicit ProgressRun(MessageLoop& loop) : loop_(loop) {}

  // For the window's onDestroy.
  std::function<void()> WindowGone() {
    return [this] { windowAlive_ = false; };
  }

  // Runs `job` and the loop until the job is done; the job moves the bar through the function
  // it is handed.
  void Run(ProgressWindow* window, const std::function<void(const SetProgress&)>& job) {
    window_ = window;
    windowAlive_ = window != nullptr;
    std::thread worker([this, &job] {
      job([this](int percent) { Show(percent); });
      // The loop ends here rather than when the window goes: a user who closes the window early
      // must not leave this thread blocked on a UI thread that no longer runs its loop.
      loop_.InvokeSync([this] {
        if (windowAlive_) window_->Close();
        loop_.Quit(0);
      });
    });
    loop_.Run();
    worker.join();
  }

 private:
  // Only changed positions cross to the UI thread, since every crossing blocks the job until the
  // UI thread has handled it.
  void Show(int percent) {
    if (percent < 0 || percent > 100 || last_ == percent) return;
    last_ = percent;
    loop_.InvokeSync([this, percent] {
      if (windowAlive_) window_->SetProgress(percent);
    });
  }

  MessageLoop& loop_;
  ProgressWindow* window_ = nullptr;
  bool windowAlive_ = false;
  std::optional<int> last_;
};

void ShowError(InstallerContext& context, const AppConfig& config, const std::string& text) {
  context.dialogs.ShowMessage(text, config.title, MessageIcon::Error);
}

bool RuntimeInstalled(InstallerContext& context) {
  return context.browser.GetAvailableBrowserVersion(std::nullopt).has_value();
}

// The progress window, centred on the primary screen, with its bar inset; null on failure.
std::unique_ptr<ProgressWindow> OpenProgressWindow(InstallerContext& context,
                                                   const AppConfig& config,
                                                   std::function<void()> onDestroy) {
  const std::int32_t width = context.dpi.ScaleForDpi(300);
  const std::int32_t height = context.dpi.ScaleForDpi(90);
  const Size screen = context.ui.PrimaryScreenSize();
  const std::int32_t left = screen.width / 2 - width / 2;
  const std::int32_t top = screen.height / 2 - height / 2;
  auto window = context.ui.CreateProgressWindow(
      config.downloadingMessage, {left, top, left + width, top + height}, std::move(onDestroy));
  if (!window) return nullptr;
  const Rect client = window->GetClientRect();
  const std::int32_t inset = context.dpi.ScaleForDpi(10);
  const std::int32_t barLeft = client.left + inset;
  const std::int32_t barTop = client.top + inset;
  window->CreateProgressBar({barLeft, barTop,
                             barLeft + client.Width() - context.dpi.ScaleForDpi(20),
                             barTop + client.Height() - context.dpi.ScaleForDpi(20)});
  return window;
}

PackageInstallResult InstallPackage(InstallerContext& context, const AppConfig& config,
                                    const std::string& package) {
  ProgressRun run(context.loop);
  std::unique_ptr<ProgressWindow> window;
  if (context.ui.OpenDisplay()) window = OpenProgressWindow(context, config, run.WindowGone());
  // The install goes on without a window: the service's own permission dialog is what matters.
  PackageInstallResult result;
  run.Run(window.get(), [&](const SetProgress& setProgress) {
    result = context.packages.Install(package, setProgress);
  });
  return result;
}

// Asks, then installs the distribution's package through the package service and checks again.
RuntimeCheck InstallThroughPackageService(InstallerContext& context, const AppConfig& config,
                                          const EnginePackage& package, const std::string& howTo) {
  const bool yes = context.dialogs.AskYesNo(
      config.installWebView2Message + "\n\nInstall the package " + package.package +
          " now? Your system may ask for an administrator's password.",
      config.title);
  if (!yes) {
    ShowError(context, config, config.installWebView2FailedMessage + " " + howTo);
    return {};
  }
  const PackageInstallResult result = InstallPackage(context, config, package.package);
  if (RuntimeInstalled(context)) return {true, std::nullopt};
  std::string text = config.installWebView2FailedMessage;
  if (result.outcome != PackageInstallOutcome::Installed && !result.detail.empty()) {
    context.diagnostics << "arbora: installing " << package.package << ": " << result.detail
                        << '\n';
    text += " The package service said: " + result.detail + ".";
  }
  ShowError(context, config, text + " " + howTo);
  return {};
}

}  // namespace

std::optional<int> ProgressBarPosition(std::uint64_t bytesSoFar, std::uint64_t expectedTotal) {
  if (expectedTotal == 0) return std::nullopt;
  const float percent = static_cast<float>(bytesSoFar) * 100.0F / static_cast<float>(expectedTotal);
  return static_cast<int>(percent);
}

void InstallBrowserRuntime(InstallerContext& context, const std::string& userDataFolder,
                           const AppConfig& config) {
  if (!context.ui.OpenDisplay()) {
    ShowError(context, config, "Failed to initialize common controls");
    return;
  }
  if (!context.files.CreateDirectory(userDataFolder)) {
    ShowError(context, config, "Failed to create user data directory");
    return;
  }

  const std::string destination = userDataFolder + "/" + kInstallerFileName;
  ProgressRun run(context.loop);
  auto window = OpenProgressWindow(context, config, run.WindowGone());
  if (!window) {
    ShowError(context, config, "Failed to create window");
    return;
  }
  // The download's result is not examined: the trust check and the second runtime check are.
  run.Run(window.get(), [&](const SetProgress& setProgress) {
    context.downloader.Download(
        context.downloadUrl, destination,
        [&setProgress](std::uint64_t bytesSoFar, std::uint64_t total) {
          if (const auto position = ProgressBarPosition(bytesSoFar, total)) {
            setProgress(*position);
          }
        });
  });

  if (!context.trust.IsTrusted(destination)) return;
  context.processes.RunAndWait(destination, userDataFolder);
}

std::string HowToInstallEngine(const std::optional<EnginePackage>& package) {
  if (!package) {
    return "Install WebKitGTK 4.1 (the library libwebkit2gtk-4.1.so.0) with your system's "
           "package manager, then run the app again.";
  }
  return "Install the package " + package->package + " with your system's package manager (" +
         package->command + "), then run the app again.";
}

std::string BrokenModuleMessage(const RuntimeProblem& problem) {
  return "This app cannot start: its web engine module " + problem.file + " could not be loaded (" +
         problem.reason + "). Installing the web engine will not mend this; reinstall the app.";
}

std::string FixedRuntimeMessage(const std::optional<RuntimeProblem>& problem) {
  std::string text = kFixedRuntimeMissingMessage;
  if (!problem) return text;
  const std::string& reason = problem->reason;
  // The loader's words: "<library>: cannot open shared object file: ...".
  const std::size_t notFound = reason.find(": cannot open shared object file");
  if (notFound != std::string::npos) {
    const std::string library = reason.substr(0, notFound);
    if (library == problem->file) {
      return text + " " + library + " itself is missing: unpack or install the game again.";
    }
    return text + " The library " + library +
           " is missing: it is neither in the \"webview2\" folder nor on this system. If it is "
           "one of the system's own (GTK 3, X11, Wayland, the graphics drivers, sound, fonts, "
           "D-Bus), install it with the system's package manager; otherwise unpack or install "
           "the game again.";
  }
  if (reason.find("version `") != std::string::npos) {
    return text + " A library of this system is too old for the web engine (" + reason +
           "): update the system.";
  }
  return text + " (" + problem->file + ": " + reason + ")";
}

RuntimeCheck EnsureBrowserRuntime(InstallerContext& context, const AppConfig& config,
                                  const std::string& userDataFolder) {
  if (config.distributionMode == DistributionMode::Fixed) {
    const std::string folder = kFixedRuntimeFolder;
    if (!context.browser.GetAvailableBrowserVersion(folder)) {
      const auto problem = context.browser.WhyUnavailable(folder);
      if (problem) {
        context.diagnostics << "arbora: " << problem->file << ": " << problem->reason << '\n';
      }
      ShowError(context, config, FixedRuntimeMessage(problem));
      return {};
    }
    return {true, folder};
  }

  if (RuntimeInstalled(context)) return {true, std::nullopt};
  const auto problem = context.browser.WhyUnavailable(std::nullopt);
  if (problem)
    context.diagnostics << "arbora: " << problem->file << ": " << problem->reason << '\n';
  if (problem && problem->kind == RuntimeProblem::Kind::ModuleBroken) {
    ShowError(context, config, BrokenModuleMessage(*problem));
    return {};
  }

  const auto package = WebEnginePackageFor(ParseOsRelease(context.packages.OsReleaseText()));
  const std::string howTo = HowToInstallEngine(package);
  if (context.downloadUrl.empty()) {
    if (package && context.packages.Available()) {
      return InstallThroughPackageService(context, config, *package, howTo);
    }
    // Nothing can install it from here: no promise, only what to install.
    ShowError(context, config, config.installWebView2FailedMessage + " " + howTo);
    return {};
  }
  context.dialogs.ShowMessage(config.installWebView2Message, config.title,
                              MessageIcon::Information);
  InstallBrowserRuntime(context, userDataFolder, config);
  if (!RuntimeInstalled(context)) {
    ShowError(context, config, config.installWebView2FailedMessage + " " + howTo);
    return {};
  }
  return {true, std::nullopt};
}

}  // namespace arbora
