// arbora with the signer key and the download address taken from the environment instead of
// the build settings, so that an end-to-end test can sign its own installer and serve it from
// a loopback port. Everything else is the shipped program. Never shipped.
#include <cstdlib>
#include <string>

#include "arbora/gtk/gtk_platform.h"
#include "arbora/installer_backend/installer_backend.h"
#include "arbora/startup/startup.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main() {
  const auto installer = arbora::CreateInstallerBackend(Environment("ARBORA_TEST_SIGNER_KEY"),
                                                        Environment("ARBORA_TEST_DOWNLOAD_URL"));
  const auto gtk = arbora::CreateGtkPlatform();
  const arbora::Platform platform = gtk->AsPlatform(
      arbora::InstallerPorts{installer->Ui(), installer->Downloads(), installer->Trust(),
                             installer->Processes(), installer->Packages()});
  return arbora::RunArbora(platform, arbora::StartupSettings{installer->DownloadUrl()});
}
