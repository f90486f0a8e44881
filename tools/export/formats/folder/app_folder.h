// The app folder players run, and which every other format packs: the runtime's player files
// and the plug-ins stripped, package.json, the packed web folder, the desktop entry, its icon,
// README.txt and install-desktop-entry.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/app_metadata.h"
#include "export/export_options.h"
#include "pack/packer.h"

namespace arbora::pack {

// The files of a runtime folder that players need: the program and the start program that checks
// the system before it (arbora-start, which the app folder calls arbora), the plug-in host, the
// browser module and its web-process folder, and the download module when the build configured a
// download. A build's output folder holds its tools and test programs beside them.
std::vector<std::string> PlayerFiles(bool downloadModule);

// Throws std::runtime_error naming the first player's file the runtime folder lacks; Trellis.so
// may be missing.
void CheckRuntimeFolder(const std::filesystem::path& runtimeFolder, bool downloadModule);

struct AppFolderInputs {
  const ExportOptions& options;
  const AppMetadata& app;
  std::string fileName;
  std::string title;
  std::filesystem::path icon;  // the app's icon image; empty for none
  bool fixed = false;          // the engine goes into webview2/
  // package.json asks for the fixed mode itself; otherwise the copy is set to it.
  bool fixedInPackage = false;
  std::vector<PackInput> packed;
};

// Makes `appFolder` (and `debugFolder` unless empty) and returns what the player's system
// needs, as README.txt says it.
std::string MakeAppFolder(const AppFolderInputs& inputs, const std::filesystem::path& appFolder,
                          const std::filesystem::path& debugFolder,
                          const std::function<void(const std::string&)>& note);

// README.txt of an app folder: how to start it and what the system needs.
std::string ReadmeText(const std::string& title, const std::string& requirements);
// What the system needs: glibc "2.35", libstdc++'s "3.4.30" (empty when no file needs it);
// `fixedEngine` is the WebKitGTK version shipped in webview2/, empty for an app that uses the
// system's.
std::string Requirements(const std::string& architecture, const std::string& glibc,
                         const std::string& libstdcxx, const std::string& fixedEngine);
// "12" for libstdc++'s "3.4.30"; empty for a version it does not know.
std::string LibstdcxxRelease(const std::string& glibcxx);

}  // namespace arbora::pack
