// SystemServices over /proc, the XDG base and user directories, setenv and GIO's default
// URI handlers.
#pragma once

#include "arbora/platform/system.h"

namespace arbora {

class GtkSystemServices final : public SystemServices {
 public:
  std::string ExecutablePath() override;
  // SavedGames has no XDG location and stays empty; Screenshots is the "Screenshots" folder
  // of the pictures directory, where desktop screenshot tools put them.
  std::string KnownFolderPath(KnownFolder folder) override;
  void SetEnvironmentVariable(const std::string& name, const std::string& value) override;
  void OpenExternally(const std::string& uri) override;
  void ReportToDeveloper(const std::string& line) override;
};

}  // namespace arbora
