/*
 * Builds a .deb from an exported app folder with the dpkg tools. MakeDebianFields checks the name
 * and version and yields the control fields without dependencies. BuildDebianPackage then stages
 * the tree to install, scans the staged copy for the libraries it links, writes the control file
 * from the result and runs dpkg-deb. The scan therefore has to follow the staging, and the control
 * file has to follow the scan.
 */
#include "debian_package.h"

#include <stdexcept>

#include "export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;

DebianFields MakeDebianFields(const std::string& fileName, const std::string& version,
                              const std::string& title) {
  std::string name;
  // "My_App 2" becomes "my-app2": capitals are lowered, '_' turns into '-', and the space is
  // dropped. Bytes outside ASCII are dropped too, so a name written wholly in them ends up empty
  // and is refused below.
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
  // "1.2.0-beta" passes; "v1.2" fails on its first character and "1.2_3" on the underscore. The
  // test for empty comes first because front() needs a character.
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
  std::string summary = title;
  // A line break would end the Description field early and turn the rest of the title into lines
  // of their own.
  for (char& c : summary) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return {name, version, CommandLine("dpkg --print-architecture"), summary, {}};
}

// A field with no value is left out, hence the test on depends. The last line begins with a space,
// which makes it the continuation of Description.
std::string DebianControl(const DebianFields& fields) {
  return "Package: " + fields.name + "\nVersion: " + fields.version +
         "\nArchitecture: " + fields.architecture + "\nMaintainer: " + fields.name + " packager <" +
         fields.name + "@localhost>" +
         (fields.depends.empty() ? "" : "\nDepends: " + fields.depends) +
         "\nSection: games\nPriority: optional\nDescription: " + fields.title +
         "\n Packed with arbora-pack export.\n";
}

std::string ShippedDepends(const fs::path& shipped, bool systemRuntime) {
  // The tool runs in a folder of its own.
  const fs::path folder = fs::absolute(shipped);
  // dpkg-shlibdeps wants to run in a source package; a stub control file is all it reads there.
  const fs::path work = folder.parent_path() / ".shlibdeps";
  PartialOutputs cleanup;
  // Registered before the folder is created, so a failure in any later step finds it listed. When
  // the package is built, this folder lies in the staged opt folder and must be gone before
  // dpkg-deb packs it.
  cleanup.Add(work);
  fs::create_directories(work / "debian");
  WriteText(work / "debian/control", "Source: app\n\nPackage: app\nArchitecture: any\n", kReadable);
  std::string files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Symbolic links are skipped, so a library reached through several names is scanned once, as
    // the file itself.
    if (entry.is_regular_file() && !entry.is_symlink() && IsElfFile(entry.path())) {
      files += " -e " + ShellQuote(entry.path().string());
    }
  }
  std::string depends;
  // With no ELF file there is nothing to ask the tool, and depends stays empty.
  if (!files.empty()) {
    const std::string command = "cd " + ShellQuote(work.string()) +
                                " && dpkg-shlibdeps -O --ignore-missing-info --warnings=0" + files +
                                " 2>/dev/null";
    for (const std::string& line : CommandLines(command)) {
      const std::string key = "shlibs:Depends=";
      if (line.starts_with(key)) depends = line.substr(key.size());
    }
  }
  if (!systemRuntime) return depends;
  return depends.empty() ? kSystemMediaDepends : depends + ", " + kSystemMediaDepends;
}

void StageSystemTree(const fs::path& appFolder, const std::string& fileName,
                     const std::string& desktopFile, const std::string& desktopEntry,
                     const fs::path& root) {
  fs::create_directories(root / "usr/share/applications");
  fs::create_directories(root / "opt");
  // The copy creates the last folder of its target but not the parents, so opt has to exist first.
  fs::copy(appFolder, root / "opt" / fileName, fs::copy_options::recursive);
  WriteText(root / "usr/share/applications" / desktopFile, desktopEntry, kReadable);
}

fs::path BuildDebianPackage(const fs::path& appFolder, const std::string& fileName,
                            const DebianFields& fields, const std::string& desktopFile,
                            const std::string& desktopEntry, const fs::path& outputFolder,
                            bool systemRuntime) {
  // The tree lives beside the app folder only while dpkg-deb reads it.
  const fs::path tree = outputFolder / ("." + fileName + ".deb-tree");
  // A tree left by an interrupted run would make the copy fail on files that already exist.
  fs::remove_all(tree);
  PartialOutputs cleanup;
  cleanup.Add(tree);
  StageSystemTree(appFolder, fileName, desktopFile, desktopEntry, tree);
  fs::create_directories(tree / "DEBIAN");
  // The caller's fields are const and lack the dependencies, so a copy takes them.
  DebianFields withDepends = fields;
  withDepends.depends = ShippedDepends(tree / "opt" / fileName, systemRuntime);
  WriteText(tree / "DEBIAN/control", DebianControl(withDepends), kReadable);
  fs::path deb =
      outputFolder / (fields.name + "_" + fields.version + "_" + fields.architecture + ".deb");
  RunTool({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()}, deb);
  return deb;
}

}  // namespace arbora::pack
