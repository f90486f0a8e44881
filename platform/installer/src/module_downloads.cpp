/*
 * Loads the download module on first use and passes downloads and signature checks on to it. Both
 * go through Module(), and both return false when the module could not be loaded or created.
 */
#include "arbora/installer_backend/module_downloads.h"

#include <cstdio>
#include <utility>

namespace arbora {

ModuleDownloads::ModuleDownloads(LibraryLoader& libraries, std::string modulePath,
                                 std::string signerKey)
    : libraries_(libraries), modulePath_(std::move(modulePath)), signerKey_(std::move(signerKey)) {}

ModuleDownloads::~ModuleDownloads() = default;

DownloadModule* ModuleDownloads::Module() {
  // Covers the load only, so two threads cannot load twice; the download itself runs after the
  // lock is released.
  std::lock_guard lock(mutex_);
  // A failed attempt counts too: later calls get null at once, without a retry or a second
  // message.
  if (tried_) return module_.get();
  tried_ = true;
  std::string failure;
  library_ = libraries_.LoadExplained(modulePath_, failure);
  if (library_) {
    auto* create = library_->Get<CreateDownloadModuleFunction>(kCreateDownloadModuleSymbol);
    if (create != nullptr) module_.reset(create(signerKey_.c_str()));
    // Set even after a successful create, but read only if module_ is still null. If loading
    // failed, the loader's own text is kept.
    failure = std::string("exports no working ") + kCreateDownloadModuleSymbol;
  }
  if (!module_) {
    std::fprintf(stderr, "arbora: %s: %s; nothing can be downloaded\n", modulePath_.c_str(),
                 failure.c_str());
  }
  return module_.get();
}

bool ModuleDownloads::Download(const std::string& url, const std::string& destination,
                               const Progress& onProgress) {
  DownloadModule* module = Module();
  return module != nullptr && module->Downloads().Download(url, destination, onProgress);
}

bool ModuleDownloads::IsTrusted(const std::string& path) {
  DownloadModule* module = Module();
  return module != nullptr && module->Trust().IsTrusted(path);
}

}  // namespace arbora
