// The Debian package of an exported app: the folder in /opt/<file>, its desktop entry in
// /usr/share/applications, and the run-time libraries as dependencies.
#pragma once

#include <filesystem>
#include <string>

namespace arbora::pack {

inline constexpr const char* kDebianDepends =
    "libgtk-3-0, libwebkit2gtk-4.1-0, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good";

struct DebianFields {
  std::string name;
  std::string version;
  std::string architecture;
  std::string title;
};

// The package name is the app's file name in lower case with '_' as '-' and other characters
// dropped. Throws std::runtime_error when the name or the version is not valid for Debian.
DebianFields MakeDebianFields(const std::string& fileName, const std::string& version,
                              const std::string& title);

std::string DebianControl(const DebianFields& fields);

// Writes <output>/<name>_<version>_<architecture>.deb with dpkg-deb and returns its path.
std::filesystem::path BuildDebianPackage(const std::filesystem::path& appFolder,
                                         const std::string& fileName, const DebianFields& fields,
                                         const std::string& desktopFile,
                                         const std::string& desktopEntry,
                                         const std::filesystem::path& outputFolder);

}  // namespace arbora::pack
