// The real implementations of the installer's ports: GTK progress window, libcurl download,
// Ed25519 signature check, POSIX process spawn.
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
  // Where the runtime installer is downloaded from (ARBORA_RUNTIME_DOWNLOAD_URL); may be empty.
  virtual const std::string& DownloadUrl() const = 0;
};

// Uses the build's signer key (ARBORA_RUNTIME_SIGNER_KEY) and download address.
std::unique_ptr<InstallerBackend> CreateInstallerBackend();

}  // namespace arbora
