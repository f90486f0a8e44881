/*
 * Stages a system package's files under a root that stands for "/".
 */
#include "system_tree.h"

#include "export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;

void StageSystemTree(const SystemTree& tree, const fs::path& root) {
  fs::remove_all(root);
  // An absolute right-hand side of / would replace root, so the leading slash goes first.
  const fs::path opt = root / fs::path(kSystemInstallRoot).relative_path();
  fs::create_directories(opt);
  fs::copy(tree.appFolder, opt / tree.fileName, fs::copy_options::recursive);
  const fs::path applications = root / "usr/share/applications";
  fs::create_directories(applications);
  WriteText(applications / tree.desktopFile, tree.desktopEntry, kReadable);
}

}  // namespace arbora::pack
