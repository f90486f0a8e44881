#include "arbora/installer_backend/installer_backend.h"

#include "arbora/installer_backend/curl_downloader.h"
#include "arbora/installer_backend/gtk_installer_ui.h"
#include "arbora/installer_backend/posix_process_launcher.h"
#include "arbora/installer_backend/signed_installer.h"
#include "installer_settings.h"

namespace arbora {

namespace {

class RealInstallerBackend final : public InstallerBackend {
 public:
  InstallerUi& Ui() override { return ui_; }
  Downloader& Downloads() override { return downloads_; }
  TrustVerifier& Trust() override { return trust_; }
  ProcessLauncher& Processes() override { return processes_; }
  const std::string& DownloadUrl() const override { return downloadUrl_; }

 private:
  GtkInstallerUi ui_;
  CurlDownloader downloads_;
  Ed25519TrustVerifier trust_{kRuntimeSignerKey};
  PosixProcessLauncher processes_;
  std::string downloadUrl_ = kRuntimeDownloadUrl;
};

}  // namespace

std::unique_ptr<InstallerBackend> CreateInstallerBackend() {
  return std::make_unique<RealInstallerBackend>();
}

}  // namespace arbora
