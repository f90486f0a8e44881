// The download and the trust check of arbora-download.so, loaded from the executable's folder
// at the first call. When the module cannot be loaded, the download fails and nothing is
// trusted, and standard error says why.
// Thread: any; the first call loads the module under a lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "arbora/installer_backend/download_module.h"
#include "arbora/platform/library.h"

namespace arbora {

class ModuleDownloads final : public Downloader, public TrustVerifier {
 public:
  ModuleDownloads(LibraryLoader& libraries, std::string modulePath, std::string signerKey);
  ~ModuleDownloads() override;
  ModuleDownloads(const ModuleDownloads&) = delete;
  ModuleDownloads& operator=(const ModuleDownloads&) = delete;

  bool Download(const std::string& url, const std::string& destination,
                const Progress& onProgress) override;
  bool IsTrusted(const std::string& path) override;

 private:
  DownloadModule* Module();

  LibraryLoader& libraries_;
  std::string modulePath_;
  std::string signerKey_;
  std::mutex mutex_;
  bool tried_ = false;
  std::unique_ptr<SharedLibrary> library_;
  // Declared after the library, so it is destroyed while the module's code is still there.
  std::unique_ptr<DownloadModule> module_;
};

}  // namespace arbora
