// Which files of a folder are plug-ins, and in which order they load.
#pragma once

#include <string>
#include <vector>

#include "arbora/platform/file_system.h"

namespace arbora {

// Names in folder ending in ".ext.so", sorted byte-wise so the load order does not depend on
// the file system.
std::vector<std::string> FindPluginFiles(FileSystem& files, const std::string& folder);

}  // namespace arbora
