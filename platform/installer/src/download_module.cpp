// arbora-download.so: the download and the signature check behind the module contract.
#include "arbora/installer_backend/download_module.h"

#include <string>

#include "arbora/installer_backend/curl_downloader.h"
#include "arbora/installer_backend/signed_installer.h"

namespace arbora {
namespace {

class CurlAndEd25519 final : public DownloadModule {
 public:
  explicit CurlAndEd25519(std::string signerKey) : trust_(std::move(signerKey)) {}
  Downloader& Downloads() override { return downloads_; }
  TrustVerifier& Trust() override { return trust_; }

 private:
  CurlDownloader downloads_;
  Ed25519TrustVerifier trust_;
};

}  // namespace
}  // namespace arbora

extern "C" __attribute__((visibility("default"))) arbora::DownloadModule*
ArboraCreateDownloadModule(const char* signerKey) {
  // Ownership passes to the caller across the module boundary.
  return new arbora::CurlAndEd25519(signerKey != nullptr ? signerKey : "");  // NOLINT
}
