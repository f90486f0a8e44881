// Process and desktop services: the executable's path, well-known folders, the environment,
// and handing a URI to the desktop.
// Thread: UI thread.
#pragma once

#include <string>

namespace arbora {

enum class KnownFolder {
  LocalAppData,
  RoamingAppData,
  Desktop,
  Documents,
  Downloads,
  Pictures,
  Profile,
  SavedGames,
  Screenshots,
  Videos,
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  // Canonical path of the running executable; empty when it cannot be found.
  virtual std::string ExecutablePath() = 0;
  // Empty when the folder has no location on this system.
  virtual std::string KnownFolderPath(KnownFolder folder) = 0;
  virtual void SetEnvironmentVariable(const std::string& name, const std::string& value) = 0;
  // Opens the URI with the desktop's default handler; never blocks on the handler.
  virtual void OpenExternally(const std::string& uri) = 0;
  // One line for the app's developer, on standard error.
  virtual void ReportToDeveloper(const std::string& line) = 0;
};

}  // namespace arbora
