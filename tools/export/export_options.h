// What the command line asks of an export.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace arbora::pack {

struct ExportOptions {
  std::filesystem::path webFolder;
  std::filesystem::path packageJson;
  std::filesystem::path outputFolder;
  // The installed runtime or a build's output folder: the player's files are taken from it.
  std::filesystem::path runtimeFolder;
  // arbora-download.so goes with the runtime: the build that made it configured a download.
  bool downloadModule = false;
  std::vector<std::filesystem::path> plugins;  // *.ext.so
  CollectOptions collect;
  // Names of the formats table (formats/formats.h) made of the app folder, besides the folder.
  std::vector<std::string> formats = {"tar"};
  // The fixed distribution mode whatever package.json says: the copied package.json is set to
  // it and the engine goes into the folder.
  bool fixedRuntime = false;
  // The debug information of the stripped programs and plug-ins, kept in <name>-debug/ beside
  // the app folder.
  bool debugSymbols = false;
  // The program the single file starts with.
  std::filesystem::path singleFileStarter;
};

}  // namespace arbora::pack
