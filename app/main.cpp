// arbora: the desktop host. Takes no command-line options; package.json beside the executable
// configures everything.
#include "arbora/gtk/gtk_platform.h"
#include "arbora/host/startup.h"
#include "arbora/installer_backend/installer_backend.h"

int main() {
  const auto installer = arbora::CreateInstallerBackend();
  const auto gtk = arbora::CreateGtkPlatform();
  const arbora::Platform platform = gtk->AsPlatform(arbora::InstallerPorts{
      installer->Ui(), installer->Downloads(), installer->Trust(), installer->Processes()});
  return arbora::RunArbora(platform, arbora::StartupSettings{installer->DownloadUrl()});
}
