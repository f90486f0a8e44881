// arbora: the desktop host. Takes no command-line options; package.json beside the executable
// configures everything.
#include <cstdio>
#include <cstdlib>

#include "arbora/common/error_boundary.h"
#include "arbora/gtk/gtk_platform.h"
#include "arbora/installer_backend/installer_backend.h"
#include "arbora/startup/startup.h"

namespace {

int Run() {
  const auto installer = arbora::CreateInstallerBackend();
  const auto gtk = arbora::CreateGtkPlatform();
  const arbora::Platform platform = gtk->AsPlatform(
      arbora::InstallerPorts{installer->Ui(), installer->Downloads(), installer->Trust(),
                             installer->Processes(), installer->Packages()});
  return arbora::RunArbora(platform, arbora::StartupSettings{installer->DownloadUrl()});
}

}  // namespace

int main() {
  // The last edge: what start-up or the tear-down throws is reported, and arbora exits with 1.
  const int exitCode = arbora::GuardEdge("arbora", 1, Run);
  // Everything the program owns is gone by now. WebKit's own threads are not: its website data
  // store's run loop, its memory pressure monitor, JavaScriptCore's and Mesa's workers keep
  // running, and the libraries' static destructors that a normal exit runs under them crashed
  // the process now and then. Those destructors free only memory the system takes back anyway.
  std::fflush(nullptr);
  std::quick_exit(exitCode);
}
