/*
 * Lays out an exported app as the folder tree a system package installs, and checks that its name
 * and version suit Debian. SharedSystemTree ties the two together: its first Root() call derives
 * the package name, then stages the tree, later calls return the same folder, and the destructor
 * removes it.
 */
#include "export/system_tree.h"

#include <stdexcept>

#include "export/icon_scaler.h"
#include "export/store_texts.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;

void StageSystemTree(const SystemTree& tree, const fs::path& root) {
  fs::remove_all(root);
  // Without relative_path() the leading "/" would make `root / installRoot` the real /usr/lib, as
  // joining an absolute path discards the left side.
  const fs::path installRoot = fs::path(kSystemInstallRoot).relative_path();
  fs::create_directories(root / installRoot);
  // The copy creates the last folder itself but needs its parent, made just above.
  fs::copy(tree.appFolder, root / installRoot / tree.fileName, fs::copy_options::recursive);

  const fs::path share = root / "usr/share";
  const bool hasIcon = !tree.icon.empty();
  for (const int size : kIconSizes) {
    if (!hasIcon) break;
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    const fs::path apps = share / "icons/hicolor" / square / "apps";
    fs::create_directories(apps);
    WriteSquarePng(tree.icon, size, apps / (tree.app.id + ".png"));
    // Sets the mode outright, so it does not depend on the umask in force when the image was
    // written.
    fs::permissions(apps / (tree.app.id + ".png"), kReadable);
  }
  fs::create_directories(share / "applications");
  // The path in the entry is the installed one, such as /usr/lib/mygame, not the one below `root`.
  WriteText(share / "applications" / (tree.app.id + ".desktop"),
            DesktopEntry(tree.app, kSystemInstallRoot + tree.fileName, hasIcon ? tree.app.id : ""),
            kReadable);
  fs::create_directories(share / "metainfo");
  WriteText(share / "metainfo" / (tree.app.id + ".metainfo.xml"), MetainfoXml(tree.app, hasIcon),
            kReadable);
  fs::create_directories(share / "doc" / tree.packageName);
  WriteText(share / "doc" / tree.packageName / "copyright", CopyrightFile(tree.app), kReadable);
}

// "My_Game 2" becomes "my-game2": letters are lowered, '_' turns into '-' and the space is
// dropped. "_game" becomes "-game" and is refused for its first character.
SystemPackage MakeSystemPackage(const std::string& fileName, const AppMetadata& app) {
  std::string name;
  for (const char c : fileName) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' ||
        lower == '-' || lower == '+') {
      name += lower;
    } else if (lower == '_') {
      name += '-';
    }
  }
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (name.size() < 2 || !alnum(name.front())) {
    throw std::runtime_error("\"" + fileName +
                             "\" gives no Debian package name; use a name of "
                             "letters, digits and '-', beginning with a letter or digit");
  }
  const std::string& version = app.version;
  const bool versionOk =
      !version.empty() && version.front() >= '0' && version.front() <= '9' &&
      version.find_first_not_of(
          "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~-") ==
          std::string::npos;
  if (!versionOk) {
    throw std::runtime_error("version \"" + version +
                             "\" is not a Debian version; it must begin "
                             "with a digit and hold only letters, digits and . + ~ -");
  }
  return {name, version};
}

SharedSystemTree::SharedSystemTree(SystemTree tree, fs::path root)
    : tree_(std::move(tree)), root_(std::move(root)) {}

SharedSystemTree::~SharedSystemTree() {
  // A destructor must not throw, so a failed removal is passed over.
  std::error_code ignored;
  if (staged_) fs::remove_all(root_, ignored);
}

const fs::path& SharedSystemTree::Root() {
  if (!staged_) {
    // Comes before `staged_` is set: if the name or version is refused, nothing has been written
    // and the destructor leaves `root_` alone.
    tree_.packageName = MakeSystemPackage(tree_.fileName, tree_.app).name;
    // Removed again even when staging fails half way.
    staged_ = true;
    StageSystemTree(tree_, root_);
  }
  return root_;
}

}  // namespace arbora::pack
