// One of the files an export makes of the app folder for players. Each format checks what it
// needs before anything is written, and makes its file once the app folder stands.
#pragma once

#include <filesystem>
#include <string>

#include "export/app_metadata.h"
#include "export/export_options.h"
#include "export/system_tree.h"

namespace arbora::pack {

// What every format knows of the export before anything is written.
struct FormatInputs {
  const ExportOptions& options;
  const AppMetadata& app;
  std::string fileName;             // the app folder's name
  std::filesystem::path appFolder;  // made before any format
  std::filesystem::path icon;       // the app's icon image; empty for none
  bool systemRuntime = true;        // false: the engine ships in webview2/
};

class ExportFormat {
 public:
  virtual ~ExportFormat() = default;
  // Throws std::runtime_error saying what the app or this machine lacks for the format.
  virtual void Check(const FormatInputs& inputs) = 0;
  // Writes the format's file into the output folder and returns its path; a system package
  // takes its files from `tree`.
  virtual std::filesystem::path Make(const FormatInputs& inputs, SharedSystemTree& tree) = 0;
};

}  // namespace arbora::pack
