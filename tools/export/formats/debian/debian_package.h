// The Debian package of an exported app: the shared system tree, with the run-time libraries as
// dependencies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/app_metadata.h"
#include "export/format.h"
#include "export/system_tree.h"

namespace arbora::pack {

// What WebKitGTK loads at run time from the system's packages when the app has no fixed runtime;
// no library links them, so the library scan cannot find them. Base and good play WAV, MP3, Ogg
// Vorbis and Opus, FLAC, WebM VP8/VP9 and playbackRate; libav decodes AAC (M4A) and H.264, the
// bad set's parsers let Media Source Extensions take fMP4 and WebM, and the ALSA output plays
// where no sound server runs.
inline constexpr const char* kSystemMediaDepends =
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good";
inline constexpr const char* kSystemMediaRecommends =
    "gstreamer1.0-libav, gstreamer1.0-plugins-bad, gstreamer1.0-alsa";

struct DebianFields {
  std::string name;
  std::string version;
  std::string architecture;
  std::string maintainer;  // "Name <mail>"
  std::string summary;
  std::vector<std::string> description;  // paragraphs
  std::string homepage;
  // Filled in from the staged tree, when the package is built.
  std::string depends;
  std::string recommends;
  std::uintmax_t installedKiB = 0;
};

// The name and version as MakeSystemPackage gives them, the architecture as dpkg names it.
// Throws std::runtime_error when the name or the version is not valid for Debian.
DebianFields MakeDebianFields(const std::string& fileName, const AppMetadata& app);

std::string DebianControl(const DebianFields& fields);

// `text` in lines of at most `width` characters, broken at spaces; a longer word has a line of
// its own.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width);

// Installed-Size as dpkg counts it: each file rounded up to a KiB, each folder and link one.
std::uintmax_t InstalledKiB(const std::filesystem::path& root);

// The Depends of the ELF files below `folder`, as dpkg-shlibdeps finds them; libraries the folder
// ships itself need no package. `systemRuntime` adds the media plug-ins of the system's WebKitGTK.
std::string ShippedDepends(const std::filesystem::path& folder, bool systemRuntime);

// Writes <output>/<name>_<version>_<architecture>.deb of `stagedTree` (as StageSystemTree made
// it of `tree`), with the changelog a native package carries, with dpkg-deb and returns its path.
std::filesystem::path BuildDebianPackage(const std::filesystem::path& stagedTree,
                                         const SystemTree& tree, const DebianFields& fields,
                                         const std::filesystem::path& outputFolder,
                                         bool systemRuntime);

std::unique_ptr<ExportFormat> MakeDebianFormat();

}  // namespace arbora::pack
