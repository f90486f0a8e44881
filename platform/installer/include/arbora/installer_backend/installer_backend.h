// The real implementations of the installer's ports: GTK progress window, the download and
// Ed25519 signature check of arbora-download.so (loaded only when used), POSIX process spawn,
// PackageKit over D-Bus.
// Owner: the caller owns the backend; the ports live as long as it. Thread: create on the UI
// thread; each port states its own threads.
#pragma once

#include <memory>
#include <string>

#include "arbora/platform/installer.h"

namespace arbora {

class InstallerBackend {
 public:
  virtual ~InstallerBackend() = default;
  virtual InstallerUi& Ui() = 0;
  virtual Downloader& Downloads() = 0;
  virtual TrustVerifier& Trust() = 0;
  virtual ProcessLauncher& Processes() = 0;
  virtual PackageInstaller& Packages() = 0;
  // Where the runtime installer is downloaded from (ARBORA_RUNTIME_DOWNLOAD_URL); may be empty.
  virtual const std::string& DownloadUrl() const = 0;
};

// Uses the build's signer key (ARBORA_RUNTIME_SIGNER_KEY) and download address.
std::unique_ptr<InstallerBackend> CreateInstallerBackend();
// With a signer key and download address of the caller's.
std::unique_ptr<InstallerBackend> CreateInstallerBackend(std::string signerKey,
                                                         std::string downloadUrl);

}  // namespace arbora
