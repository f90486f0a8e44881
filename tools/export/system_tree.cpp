#include "export/system_tree.h"

#include "export/icon_scaler.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;

void StageSystemTree(const SystemTree& tree, const fs::path& root) {
  fs::remove_all(root);
  const fs::path installRoot = fs::path(kSystemInstallRoot).relative_path();
  fs::create_directories(root / installRoot);
  fs::copy(tree.appFolder, root / installRoot / tree.fileName, fs::copy_options::recursive);

  const fs::path share = root / "usr/share";
  const bool hasIcon = !tree.icon.empty();
  for (const int size : kIconSizes) {
    if (!hasIcon) break;
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    const fs::path apps = share / "icons/hicolor" / square / "apps";
    fs::create_directories(apps);
    WriteSquarePng(tree.icon, size, apps / (tree.app.id + ".png"));
    fs::permissions(apps / (tree.app.id + ".png"), kReadable);
  }
  fs::create_directories(share / "applications");
  WriteText(share / "applications" / (tree.app.id + ".desktop"),
            DesktopEntry(tree.app, kSystemInstallRoot + tree.fileName, hasIcon ? tree.app.id : ""),
            kReadable);
  fs::create_directories(share / "metainfo");
  WriteText(share / "metainfo" / (tree.app.id + ".metainfo.xml"), MetainfoXml(tree.app, hasIcon),
            kReadable);
  fs::create_directories(share / "doc" / tree.packageName);
  WriteText(share / "doc" / tree.packageName / "copyright", CopyrightFile(tree.app), kReadable);
}

}  // namespace arbora::pack
