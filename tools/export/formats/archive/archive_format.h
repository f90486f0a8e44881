// <name>.tar.gz of the app folder, for players who unpack it anywhere.
#pragma once

#include <memory>

#include "export/format.h"

namespace arbora::pack {

std::unique_ptr<ExportFormat> MakeArchiveFormat();

}  // namespace arbora::pack
