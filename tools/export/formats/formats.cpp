#include "export/formats/formats.h"

#include <array>

#include "export/formats/archive/archive_format.h"
#include "export/formats/debian/debian_package.h"
#include "export/formats/rpm/rpm_package.h"
#include "export/formats/single-file/single_file_app.h"

namespace arbora::pack {
namespace {

const std::array kFormats{
    FormatEntry{"tar", "archived", &MakeArchiveFormat},
    FormatEntry{"deb", "packaged", &MakeDebianFormat},
    FormatEntry{"rpm", "packaged", &MakeRpmFormat},
    FormatEntry{"single", "single file", &MakeSingleFileFormat},
};

}  // namespace

std::span<const FormatEntry> Formats() { return kFormats; }

const FormatEntry* FindFormat(std::string_view name) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string FormatNames() {
  std::string names;
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (i > 0) names += i + 1 == kFormats.size() ? " and " : ", ";
    names += kFormats[i].name;
  }
  return names;
}

}  // namespace arbora::pack
