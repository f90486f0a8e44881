// What arbora-pack export looks at before it writes: the start page and the icon among the
// packed files, and contents a player never needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace arbora::pack {

enum class ImageFormat { None, Png, Jpeg, Gif, Bmp, Ico };

struct ImageInfo {
  ImageFormat format = ImageFormat::None;
  // Zero when the header gives no size (ICO, or a header cut short).
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The formats the window loads icons from, told by their signature bytes, not their names.
ImageInfo ReadImageInfo(const std::filesystem::path& path);

// The packed name the content server answers the start URL (origin + `main`) with: fragment
// dropped, the full name first and then without its query, "index.html" for an empty name or
// one ending in "/". nullopt when it would answer "File not found".
std::optional<std::string> StartPageName(const std::string& main,
                                         const std::vector<PackInput>& files);

// Throws std::runtime_error naming the file and what to do for a start page or icon the player
// would not get; `note` hears warnings (an icon that is not square, contents players never need).
struct ExportCheck {
  std::string main;
  std::string icon;  // window.icon as package.json has it; empty for none
  bool remote = false;
  std::filesystem::path packageJson;
  std::filesystem::path webFolder;
};
void CheckExport(const ExportCheck& check, const std::vector<PackInput>& files,
                 const std::function<void(const std::string&)>& note);

}  // namespace arbora::pack
