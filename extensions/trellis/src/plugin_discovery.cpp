/*
 * Lists a folder, drops names without the plug-in suffix and sorts the rest; a file named just
 * ".ext.so" passes too.
 */
#include "plugin_discovery.h"

#include <algorithm>
#include <string_view>

namespace arbora {
namespace {

constexpr std::string_view kPluginSuffix = ".ext.so";

}  // namespace

std::vector<std::string> FindPluginFiles(FileSystem& files, const std::string& folder) {
  std::vector<std::string> names = files.ListDirectory(folder);
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(kPluginSuffix); });
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace arbora
