// arbora-pack export: a web export and its package.json made into a folder players run, with a
// desktop entry, its icon and a .tar.gz of the whole.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace arbora::pack {

struct ExportOptions {
  std::filesystem::path webFolder;
  std::filesystem::path packageJson;
  std::filesystem::path outputFolder;
  // The installed runtime: arbora, its browser module and web-process folder, Trellis.
  std::filesystem::path runtimeFolder;
  std::vector<std::filesystem::path> plugins;  // *.ext.so
  CollectOptions collect;
  bool archive = true;
  // A Debian package installing the folder to /usr/lib/<name> with what menus and software
  // centres show of it.
  bool debianPackage = false;
  // The fixed distribution mode whatever package.json says: the copied package.json is set to
  // it and the engine goes into the folder.
  bool fixedRuntime = false;
  // The debug information of the stripped programs and plug-ins, kept in <name>-debug/ beside
  // the app folder.
  bool debugSymbols = false;
  // An RPM package of the files the Debian package holds.
  bool rpmPackage = false;
  // <name>.run: `singleFileStarter` with the app folder appended.
  bool singleFile = false;
  std::filesystem::path singleFileStarter;
};

// The ignore file of a web folder: its patterns are left out of the pack like --exclude's.
inline constexpr const char* kIgnoreFile = ".arboraignore";

struct ExportResult {
  std::filesystem::path appFolder;
  CollectedInputs packed;               // what went into www/assets.dat and what was left out
  std::filesystem::path archive;        // empty without one
  std::filesystem::path debianPackage;  // empty without one
  std::filesystem::path debugSymbols;   // empty without them
  std::filesystem::path rpmPackage;     // empty without one
  std::filesystem::path singleFile;     // empty without one
  std::string requirements;             // what the player's system needs, as README.txt says
};

// Throws std::runtime_error saying what is wrong: the inputs, package.json and the packed files
// (start page, icon) are checked before anything is written, and nothing is left behind.
// `note` hears warnings (package.json's among them).
ExportResult ExportApp(const ExportOptions& options,
                       const std::function<void(const std::string&)>& note);

// README.txt of an app folder: how to start it and what the system needs.
std::string ReadmeText(const std::string& title, const std::string& requirements);
// What the system needs; `fixedEngine` is the WebKitGTK version shipped in webview2/, empty for
// an app that uses the system's.
std::string Requirements(const std::string& architecture, const std::string& glibc,
                         const std::string& fixedEngine);

// The app's file name for its folder and archive: the configured name with
// every character outside [A-Za-z0-9._-] replaced by '-'.
std::string AppFileName(const std::string& name);

}  // namespace arbora::pack
