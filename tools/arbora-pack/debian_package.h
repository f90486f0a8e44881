// The Debian package of an exported app: the folder in /opt/<file>, its desktop entry in
// /usr/share/applications, and the run-time libraries as dependencies.
#pragma once

#include <filesystem>
#include <string>

namespace arbora::pack {

// What WebKitGTK loads at run time from the system's packages when the app has no fixed runtime;
// no library links them, so the library scan cannot find them.
inline constexpr const char* kSystemMediaDepends =
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good";

struct DebianFields {
  std::string name;
  std::string version;
  std::string architecture;
  std::string title;
  // Filled in from what the shipped files link, when the package is built.
  std::string depends;
};

// The package name is the app's file name in lower case with '_' as '-' and other characters
// dropped. Throws std::runtime_error when the name or the version is not valid for Debian.
DebianFields MakeDebianFields(const std::string& fileName, const std::string& version,
                              const std::string& title);

std::string DebianControl(const DebianFields& fields);

// The Depends of the ELF files below `folder`, as dpkg-shlibdeps finds them; libraries the folder
// ships itself need no package. `systemRuntime` adds the media plug-ins of the system's WebKitGTK.
std::string ShippedDepends(const std::filesystem::path& folder, bool systemRuntime);

// The files the package installs, below `root`: the app folder as opt/<fileName> and its
// desktop entry in usr/share/applications.
void StageSystemTree(const std::filesystem::path& appFolder, const std::string& fileName,
                     const std::string& desktopFile, const std::string& desktopEntry,
                     const std::filesystem::path& root);

// Writes <output>/<name>_<version>_<architecture>.deb with dpkg-deb and returns its path.
std::filesystem::path BuildDebianPackage(const std::filesystem::path& appFolder,
                                         const std::string& fileName, const DebianFields& fields,
                                         const std::string& desktopFile,
                                         const std::string& desktopEntry,
                                         const std::filesystem::path& outputFolder,
                                         bool systemRuntime);

}  // namespace arbora::pack
