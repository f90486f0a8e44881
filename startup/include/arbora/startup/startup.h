// The program's entry routine: start-up in a fixed order, the message loop, the tear-down.
// Thread: the UI thread, once per process.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "arbora/platform/platform.h"

namespace arbora {

inline constexpr const char* kStartupCaption = "Arbora";
inline constexpr const char* kPackageLoadFailed =
    "Failed to load package.json. Check the file is in the same folder as the app.";
inline constexpr const char* kPackageParseFailed =
    "Failed to parse package.json. Check the file has valid JSON and that all parameters are "
    "correct.";
inline constexpr const char* kBundleReadFailed = "Error reading asset bundle";
inline constexpr const char* kRegisterClassFailed = "Failed to register window class";
inline constexpr const char* kCreateWindowFailed = "Failed to create window";

// The box for a data folder that cannot hold the app's saved data: names the folder and says
// what to do.
std::string DataFolderMessage(const std::string& folder, const FolderCheck& check);

struct StartupSettings {
  // Where the runtime installer downloads from.
  std::string runtimeDownloadUrl;
  // Where the details behind the boxes, and warnings about package.json, go for the developer.
  std::ostream* diagnostics = &std::cerr;
};

// Returns the process exit code: 1 after a start-up failure, else the code the loop quit with.
int RunArbora(const Platform& platform, const StartupSettings& settings);

// The executable's folder with its trailing '/': the path cut after its last '/', or the whole
// path when it has none.
std::string AppFolderFromExePath(const std::string& exePath);

// The executable's path, asked of the system once and then kept.
class ExePathCache {
 public:
  const std::string& Get(SystemServices& system);

 private:
  std::string path_;
};

}  // namespace arbora
