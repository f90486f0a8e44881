// Fakes of the installer's ports, a browser runtime that can be "installed", and a message loop
// that really runs tasks handed to it from other threads, as the download thread needs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arbora/platform/browser.h"
#include "arbora/platform/installer.h"
#include "arbora/platform/message_loop.h"
#include "fakes/fake_platform.h"

namespace arbora::fakes {

// Run() handles tasks until Quit; InvokeSync queues a task from another thread and waits for it.
class ThreadedMessageLoop final : public MessageLoop {
 public:
  int Run() override {
    std::unique_lock lock(mutex_);
    ++runCount;
    quitCode_.reset();
    while (!quitCode_) {
      wake_.wait(lock, [this] { return !tasks_.empty() || quitCode_; });
      while (!tasks_.empty() && !quitCode_) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
    }
    return *quitCode_;
  }
  void Quit(int exitCode) override {
    std::lock_guard lock(mutex_);
    quitCode_ = exitCode;
    wake_.notify_all();
  }
  void InvokeSync(std::function<void()> task) override {
    std::promise<void> done;
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([&] {
        task();
        done.set_value();
      });
      wake_.notify_all();
    }
    done.get_future().wait();
  }

  int runCount = 0;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> quitCode_;
};

class FakeProgressWindow;

// What happened to a progress window; outlives the window itself.
struct ProgressWindowRecord {
  std::string title;
  Rect outer;
  Rect clientRect;
  std::optional<Rect> barBounds;
  std::vector<int> positions;
  std::vector<std::thread::id> progressThreads;
  int closeCount = 0;
  bool destroyed = false;
  // The window while its object exists.
  FakeProgressWindow* live = nullptr;
};

class FakeProgressWindow final : public ProgressWindow {
 public:
  FakeProgressWindow(std::shared_ptr<ProgressWindowRecord> record, std::function<void()> onDestroy,
                     CallLog* log)
      : record_(std::move(record)), onDestroy_(std::move(onDestroy)), log_(log) {
    record_->live = this;
  }
  ~FakeProgressWindow() override { record_->live = nullptr; }
  Rect GetClientRect() override { return record_->clientRect; }
  void CreateProgressBar(const Rect& bounds) override { record_->barBounds = bounds; }
  void SetProgress(int position) override {
    record_->positions.push_back(position);
    record_->progressThreads.push_back(std::this_thread::get_id());
  }
  void Close() override {
    ++record_->closeCount;
    Destroy();
  }
  // What the user's close box does.
  void UserClose() { Destroy(); }

 private:
  void Destroy() {
    if (record_->destroyed) return;
    record_->destroyed = true;
    if (log_ != nullptr) log_->Add("progress-window:destroyed");
    onDestroy_();
  }
  std::shared_ptr<ProgressWindowRecord> record_;
  std::function<void()> onDestroy_;
  CallLog* log_;
};

// The window's client area is its outer rectangle moved to the origin, as on this platform.
class FakeInstallerUi final : public InstallerUi {
 public:
  explicit FakeInstallerUi(CallLog* log = nullptr) : log_(log) {}
  bool OpenDisplay() override { return initSucceeds; }
  Size PrimaryScreenSize() override { return screen; }
  std::unique_ptr<ProgressWindow> CreateProgressWindow(const std::string& title, const Rect& outer,
                                                       std::function<void()> onDestroy) override {
    if (log_ != nullptr) log_->Add("progress-window:created");
    window = std::make_shared<ProgressWindowRecord>();
    window->title = title;
    window->outer = outer;
    window->clientRect = {0, 0, outer.Width(), outer.Height()};
    if (!createSucceeds) return nullptr;
    return std::make_unique<FakeProgressWindow>(window, std::move(onDestroy), log_);
  }

  bool initSucceeds = true;
  bool createSucceeds = true;
  Size screen{1920, 1080};
  // The last window asked for, created or not.
  std::shared_ptr<ProgressWindowRecord> window;

 private:
  CallLog* log_;
};

// Reports the scripted progress, then writes `content` to the destination. `whileDownloading`
// runs on the download thread first, e.g. to act on the UI thread through the loop.
class FakeDownloader final : public Downloader {
 public:
  explicit FakeDownloader(CallLog* log = nullptr) : log_(log) {}
  bool Download(const std::string& url, const std::string& destination,
                const Progress& onProgress) override {
    if (log_ != nullptr) log_->Add("download:" + url);
    requestedUrl = url;
    requestedDestination = destination;
    if (whileDownloading) whileDownloading();
    for (const auto& [bytes, total] : progress) onProgress(bytes, total);
    if (!succeeds) return false;
    WriteFile(destination, content);
    return true;
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::function<void()> whileDownloading;
  std::string content = "#!/bin/sh\n";
  bool succeeds = true;
  std::optional<std::string> requestedUrl;
  std::optional<std::string> requestedDestination;

 private:
  static void WriteFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  CallLog* log_;
};

class FakeTrustVerifier final : public TrustVerifier {
 public:
  explicit FakeTrustVerifier(CallLog* log = nullptr) : log_(log) {}
  bool IsTrusted(const std::string& path) override {
    if (log_ != nullptr) log_->Add("trust:" + path);
    return trusted;
  }
  bool trusted = true;

 private:
  CallLog* log_;
};

struct ProcessRun {
  std::string program;
  std::string workingFolder;
  bool operator==(const ProcessRun&) const = default;
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  explicit FakeProcessLauncher(CallLog* log = nullptr) : log_(log) {}
  bool RunAndWait(const std::string& program, const std::string& workingFolder) override {
    if (log_ != nullptr) log_->Add("run:" + program);
    runs.push_back({program, workingFolder});
    if (onRun) onRun();
    return starts;
  }
  std::vector<ProcessRun> runs;
  std::function<void()> onRun;
  bool starts = true;

 private:
  CallLog* log_;
};

// A package service with scripted answers: its progress reports and its outcome; `onInstall`
// runs on the installing thread, e.g. to make the runtime appear.
class FakePackageInstaller final : public PackageInstaller {
 public:
  explicit FakePackageInstaller(CallLog* log = nullptr) : log_(log) {}
  std::string OsReleaseText() override { return osRelease; }
  bool Available() override { return available; }
  PackageInstallResult Install(const std::string& package, const Progress& onProgress) override {
    if (log_ != nullptr) log_->Add("install-package:" + package);
    installed.push_back(package);
    for (const int percent : progress) onProgress(percent);
    if (onInstall) onInstall();
    return result;
  }

  std::string osRelease = "ID=debian\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n";
  bool available = true;
  std::vector<int> progress;
  std::function<void()> onInstall;
  PackageInstallResult result{PackageInstallOutcome::Installed, ""};
  std::vector<std::string> installed;

 private:
  CallLog* log_;
};

// Answers version queries only: installed (no folder) and per folder.
class FakeRuntimeVersions final : public BrowserRuntime {
 public:
  explicit FakeRuntimeVersions(CallLog* log = nullptr) : log_(log) {}
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) override {
    queries.push_back(browserFolder);
    if (log_ != nullptr) log_->Add("version:" + browserFolder.value_or("installed"));
    const bool present = browserFolder ? folderRuntime == *browserFolder : installed;
    return present ? std::optional<std::string>("2.44.0") : std::nullopt;
  }
  std::optional<RuntimeProblem> WhyUnavailable(const std::optional<std::string>&) override {
    return problem;
  }
  void CreateEnvironment(const std::optional<std::string>&, const std::string&,
                         const EnvironmentOptions&, EnvironmentCreatedHandler) override {}

  bool installed = false;
  std::optional<RuntimeProblem> problem;
  std::string folderRuntime;
  std::vector<std::optional<std::string>> queries;

 private:
  CallLog* log_;
};

}  // namespace arbora::fakes
