// The package service over D-Bus (GDBus): PackageKit's session interface Modify2 where a
// software centre provides it, else a transaction on the system daemon, whose policy (polkit)
// asks for the administrator's password.
// Owner: the installer backend. Thread: any; Install blocks, running its own GLib context.
#pragma once

#include <string>

#include "arbora/platform/installer.h"

namespace arbora {

class PackageKitInstaller final : public PackageInstaller {
 public:
  std::string OsReleaseText() override;
  bool Available() override;
  PackageInstallResult Install(const std::string& package, const Progress& onProgress) override;
};

}  // namespace arbora
