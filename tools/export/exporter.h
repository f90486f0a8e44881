// arbora-pack export: a web export and its package.json made into a folder players run, with a
// desktop entry and its icon, and the formats asked for made of that folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/export_options.h"
#include "export/formats/formats.h"
#include "pack/packer.h"

namespace arbora::pack {

// The ignore file of a web folder: its patterns are left out of the pack like --exclude's.
inline constexpr const char* kIgnoreFile = ".arboraignore";

struct MadeFile {
  const FormatEntry* format = nullptr;
  std::filesystem::path path;
};

struct ExportResult {
  std::filesystem::path appFolder;
  CollectedInputs packed;              // what went into www/assets.dat and what was left out
  std::vector<MadeFile> made;          // in the order of the formats table
  std::filesystem::path debugSymbols;  // empty without them
  std::string requirements;            // what the player's system needs, as README.txt says
};

// Throws std::runtime_error saying what is wrong: the inputs, package.json, what each format
// needs and the packed files (start page, icon) are checked before anything is written, and
// nothing is left behind. `note` hears warnings (package.json's among them).
ExportResult ExportApp(const ExportOptions& options,
                       const std::function<void(const std::string&)>& note);

// The app's file name for its folder and archive: the configured name with
// every character outside [A-Za-z0-9._-] replaced by '-'.
std::string AppFileName(const std::string& name);

}  // namespace arbora::pack
