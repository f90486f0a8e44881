// What the runtime installer needs of the platform: its progress window, the download,
// the trust check of the downloaded file, the installer process and the package service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "arbora/platform/window.h"

namespace arbora {

// Owner: the installer. Thread: UI thread (the download thread reaches it through
// MessageLoop::InvokeSync).
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual Rect GetClientRect() = 0;
  // A visible bar at the given client rectangle, range 0..100, step 1.
  virtual void CreateProgressBar(const Rect& bounds) = 0;
  virtual void SetProgress(int position) = 0;
  // Closes and destroys the window; its destroy handler runs before this returns.
  virtual void Close() = 0;
};

// Thread: UI thread.
class InstallerUi {
 public:
  virtual ~InstallerUi() = default;
  // False when no display could be opened.
  virtual bool OpenDisplay() = 0;
  virtual Size PrimaryScreenSize() = 0;
  // Visible, captioned, not resizable. `onDestroy` runs when the window is destroyed, by the
  // user or by Close(). Null on failure.
  virtual std::unique_ptr<ProgressWindow> CreateProgressWindow(const std::string& title,
                                                               const Rect& outer,
                                                               std::function<void()> onDestroy) = 0;
};

// Thread: any; blocks the calling thread.
class Downloader {
 public:
  virtual ~Downloader() = default;
  using Progress = std::function<void(std::uint64_t bytesSoFar, std::uint64_t expectedTotal)>;
  virtual bool Download(const std::string& url, const std::string& destination,
                        const Progress& onProgress) = 0;
};

// Thread: any.
class TrustVerifier {
 public:
  virtual ~TrustVerifier() = default;
  // True only for a file with a valid signature of the configured signer.
  virtual bool IsTrusted(const std::string& path) = 0;
};

// Thread: any; blocks until the process ends.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // False when the program could not be started; its exit code is not reported.
  virtual bool RunAndWait(const std::string& program, const std::string& workingFolder) = 0;
};

enum class PackageInstallOutcome {
  Installed,
  // The user said no when the system asked for permission.
  Declined,
  Failed,
  // No package service answers on this machine.
  Unavailable,
};

struct PackageInstallResult {
  PackageInstallOutcome outcome = PackageInstallOutcome::Failed;
  // The service's own words on a failure, for the user and the developer.
  std::string detail;
};

// The desktop's package service, which installs the distribution's packages and asks the
// user's permission (the administrator's password) itself.
// Thread: any; Install blocks the calling thread.
class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // The system's os-release text, which says whose package names apply; empty when missing.
  virtual std::string OsReleaseText() = 0;
  // True when a package service can be reached.
  virtual bool Available() = 0;
  using Progress = std::function<void(int percent)>;
  // Installs one package by name. `onProgress` gets 0..100 whenever the service tells.
  virtual PackageInstallResult Install(const std::string& package, const Progress& onProgress) = 0;
};

}  // namespace arbora
