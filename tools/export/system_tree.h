// The files a system package installs, as one folder tree whatever the package's format: the app
// folder in /usr/lib/<file>, its desktop entry, AppStream metainfo, icons in the hicolor theme and
// the copyright file.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "export/app_metadata.h"

namespace arbora::pack {

// Where a system package puts the app folder; the desktop entry's paths point there.
inline constexpr const char* kSystemInstallRoot = "/usr/lib/";

// The hicolor sizes the icon is installed at, scaled from the one the app has.
inline constexpr std::array kIconSizes = {48, 64, 128, 256};

struct SystemTree {
  std::filesystem::path appFolder;  // the exported folder, copied as /usr/lib/<fileName>
  std::string fileName;
  std::string packageName;  // names /usr/share/doc/<packageName>
  AppMetadata app;
  std::filesystem::path icon;  // the app's icon image; empty for none
};

// Creates `root` (removed first when it exists) holding the tree as it lands below "/".
// Throws std::runtime_error or std::filesystem::filesystem_error when a file cannot be written.
void StageSystemTree(const SystemTree& tree, const std::filesystem::path& root);

// The name and version system package managers know the app by.
struct SystemPackage {
  std::string name;
  std::string version;
};

// The name is the app's file name in lower case with '_' as '-' and other characters dropped.
// Throws std::runtime_error when the name or the version is not valid for Debian, the stricter
// of the package formats.
SystemPackage MakeSystemPackage(const std::string& fileName, const AppMetadata& app);

// The system tree of one export, staged once for every system package that asks for it and
// removed with this object.
class SharedSystemTree {
 public:
  // `tree`'s package name is filled in when it is staged.
  SharedSystemTree(SystemTree tree, std::filesystem::path root);
  SharedSystemTree(const SharedSystemTree&) = delete;
  SharedSystemTree& operator=(const SharedSystemTree&) = delete;
  ~SharedSystemTree();

  // The tree's root, staged on the first call.
  const std::filesystem::path& Root();
  const SystemTree& Tree() const { return tree_; }

 private:
  SystemTree tree_;
  std::filesystem::path root_;
  bool staged_ = false;
};

}  // namespace arbora::pack
