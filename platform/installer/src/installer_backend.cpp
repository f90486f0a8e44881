/*
 * Builds the backend that owns the installer's UI, downloads, process launcher and package
 * installer, and hands them out by reference, valid as long as the backend lives. The download
 * module's path is formed from the folder of the running executable. The factory without arguments
 * fills in the built-in signer key and download address and passes them to the other one.
 */
#include "arbora/installer_backend/installer_backend.h"

#include <utility>

#include "arbora/gtk/process_paths.h"
#include "arbora/installer_backend/download_module.h"
#include "arbora/installer_backend/gtk_installer_ui.h"
#include "arbora/installer_backend/module_downloads.h"
#include "arbora/installer_backend/packagekit_installer.h"
#include "arbora/installer_backend/posix_process_launcher.h"
#include "arbora/posix/posix_library_loader.h"
#include "installer_settings.h"

namespace arbora {

namespace {

class RealInstallerBackend final : public InstallerBackend {
 public:
  RealInstallerBackend(std::string signerKey, std::string downloadUrl)
      : downloads_(libraries_, FolderOf(ExecutablePath()) + kDownloadModuleFile,
                   std::move(signerKey)),
        downloadUrl_(std::move(downloadUrl)) {}

  InstallerUi& Ui() override { return ui_; }
  Downloader& Downloads() override { return downloads_; }
  // The same object as Downloads(), since one loaded module supplies both the download and the
  // signature check.
  TrustVerifier& Trust() override { return downloads_; }
  ProcessLauncher& Processes() override { return processes_; }
  PackageInstaller& Packages() override { return packages_; }
  const std::string& DownloadUrl() const override { return downloadUrl_; }

 private:
  GtkInstallerUi ui_;
  // Must stay above downloads_, which is constructed with a reference to it: members are built in
  // this order and destroyed in reverse.
  PosixLibraryLoader libraries_;
  ModuleDownloads downloads_;
  PosixProcessLauncher processes_;
  PackageKitInstaller packages_;
  std::string downloadUrl_;
};

}  // namespace

std::unique_ptr<InstallerBackend> CreateInstallerBackend() {
  return CreateInstallerBackend(kRuntimeSignerKey, kRuntimeDownloadUrl);
}

std::unique_ptr<InstallerBackend> CreateInstallerBackend(std::string signerKey,
                                                         std::string downloadUrl) {
  return std::make_unique<RealInstallerBackend>(std::move(signerKey), std::move(downloadUrl));
}

}  // namespace arbora
