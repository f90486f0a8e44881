// The files a system package installs, as one folder tree whatever the package's format: the app
// folder in /opt/<file> and its desktop entry in /usr/share/applications.
#pragma once

#include <filesystem>
#include <string>

namespace arbora::pack {

// Where a system package puts the app folder; the desktop entry's paths point there.
inline constexpr const char* kSystemInstallRoot = "/opt/";

struct SystemTree {
  std::filesystem::path appFolder;  // the exported folder, copied as /opt/<fileName>
  std::string fileName;
  std::string desktopFile;  // "<applicationId>.desktop"
  std::string desktopEntry;
};

// Creates `root` (removed first when it exists) holding the tree as it lands below "/".
// Throws std::runtime_error or std::filesystem::filesystem_error when a file cannot be written.
void StageSystemTree(const SystemTree& tree, const std::filesystem::path& root);

}  // namespace arbora::pack
