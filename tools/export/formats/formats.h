// The formats an export makes of the app folder, in the order they are made: the one table the
// command line, the export and its summary read.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export/format.h"

namespace arbora::pack {

struct FormatEntry {
  std::string_view name;  // as --format takes it
  std::string_view made;  // what the summary line says before the file's path
  std::unique_ptr<ExportFormat> (*create)();
};

std::span<const FormatEntry> Formats();

// nullptr for a name the table does not hold.
const FormatEntry* FindFormat(std::string_view name);

// "tar, deb, rpm and single".
std::string FormatNames();

}  // namespace arbora::pack
