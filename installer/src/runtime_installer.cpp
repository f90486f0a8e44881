#include "arbora/installer/runtime_installer.h"

#include <functional>
#include <thread>

namespace arbora {

namespace {

// Moves the progress bar from the download thread. Only changed positions cross to the UI
// thread, since every crossing blocks the download until the UI thread has handled it.
class DownloadProgress {
 public:
  explicit DownloadProgress(DownloadJob& job) : job_(job) {}

  void OnProgress(std::uint64_t bytesSoFar, std::uint64_t expectedTotal) {
    const auto position = ProgressBarPosition(bytesSoFar, expectedTotal);
    if (!position || position == lastPosition_) return;
    lastPosition_ = position;
    job_.loop.InvokeSync([this, value = *position] {
      if (job_.windowAlive) job_.window->SetProgress(value);
    });
  }

 private:
  DownloadJob& job_;
  std::optional<int> lastPosition_;
};

void ShowError(InstallerContext& context, const AppConfig& config, const std::string& text) {
  context.dialogs.ShowMessage(text, config.title, MessageIcon::Error);
}

bool RuntimeInstalled(InstallerContext& context) {
  return context.browser.GetAvailableBrowserVersion(std::nullopt).has_value();
}

}  // namespace

std::optional<int> ProgressBarPosition(std::uint64_t bytesSoFar, std::uint64_t expectedTotal) {
  if (expectedTotal == 0) return std::nullopt;
  const float percent = static_cast<float>(bytesSoFar) * 100.0F / static_cast<float>(expectedTotal);
  return static_cast<int>(percent);
}

void DownloadThreadProc(DownloadJob& job) {
  DownloadProgress progress(job);
  job.downloader.Download(job.url, job.destination,
                          [&progress](std::uint64_t bytesSoFar, std::uint64_t expectedTotal) {
                            progress.OnProgress(bytesSoFar, expectedTotal);
                          });
  // The loop ends here rather than when the window goes: a user who closes the window early
  // must not leave this thread blocked on a UI thread that no longer runs its loop.
  job.loop.InvokeSync([&job] {
    if (job.windowAlive) job.window->Close();
    job.loop.Quit(0);
  });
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

  const std::int32_t width = context.dpi.ScaleForDpi(300);
  const std::int32_t height = context.dpi.ScaleForDpi(90);
  const Size screen = context.ui.PrimaryScreenSize();
  const std::int32_t left = screen.width / 2 - width / 2;
  const std::int32_t top = screen.height / 2 - height / 2;

  DownloadJob job{context.downloadUrl, userDataFolder + "/" + kInstallerFileName,
                  context.downloader, context.loop};
  auto window = context.ui.CreateProgressWindow(config.downloadingMessage,
                                                {left, top, left + width, top + height},
                                                [&job] { job.windowAlive = false; });
  if (!window) {
    ShowError(context, config, "Failed to create window");
    return;
  }
  job.window = window.get();
  job.windowAlive = true;

  const Rect client = window->GetClientRect();
  const std::int32_t inset = context.dpi.ScaleForDpi(10);
  const std::int32_t barLeft = client.left + inset;
  const std::int32_t barTop = client.top + inset;
  window->CreateProgressBar({barLeft, barTop,
                             barLeft + client.Width() - context.dpi.ScaleForDpi(20),
                             barTop + client.Height() - context.dpi.ScaleForDpi(20)});

  std::thread downloadThread(DownloadThreadProc, std::ref(job));
  context.loop.Run();
  downloadThread.join();

  if (!context.trust.IsTrusted(job.destination)) return;
  context.processes.RunAndWait(job.destination, userDataFolder);
}

RuntimeCheck EnsureBrowserRuntime(InstallerContext& context, const AppConfig& config,
                                  const std::string& userDataFolder) {
  if (config.distributionMode == DistributionMode::Fixed) {
    if (!context.browser.GetAvailableBrowserVersion(std::string(kFixedRuntimeFolder))) {
      ShowError(context, config, kFixedRuntimeMissingMessage);
      return {};
    }
    return {true, std::string(kFixedRuntimeFolder)};
  }

  if (RuntimeInstalled(context)) return {true, std::nullopt};
  context.dialogs.ShowMessage(config.installWebView2Message, config.title,
                              MessageIcon::Information);
  InstallBrowserRuntime(context, userDataFolder, config);
  if (!RuntimeInstalled(context)) {
    ShowError(context, config, config.installWebView2FailedMessage);
    return {};
  }
  return {true, std::nullopt};
}

}  // namespace arbora
