// Spawns a program with no arguments in a working folder and waits for it. The child gets the
// standard streams and the environment, no other descriptor.
// Thread: any.
#pragma once

#include "arbora/platform/installer.h"

namespace arbora {

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  bool RunAndWait(const std::string& program, const std::string& workingFolder) override;
};

}  // namespace arbora
