/*
 * Judges the list of files to be packed, throwing on what the player would miss and passing
 * warnings to note. CheckExport looks up the start page first, unless the app is remote, then the
 * icon, whose format and size are read from the file's own bytes, and last scans all names and
 * sizes for things not worth shipping. Nothing here changes the list. The start page is found by
 * binary search, so the list must come sorted by name.
 */
#include "export/export_check.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "arbora/common/app_layout.h"
#include "arbora/content/request_path.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFolderIndex = "index.html";
constexpr std::uint64_t kLargeFile = 100ull << 20;
// Reaches past the furthest fixed field read below, the four bytes of a BMP height at offset 22.
constexpr std::size_t kHeaderBytes = 32;
// JPEG frames are found by walking its segments; the size comes early in real files.
constexpr std::size_t kJpegScan = 256u << 10;

// bytes must reach at + count, and count is at most 4, or the first bytes are shifted out. 01 2C
// gives 300.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  // Starts at the last byte, the most significant one: 2C 01 gives 300.
  for (std::size_t i = count; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

std::string ReadStart(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // A file shorter than count fails the read, but gcount() still tells how much arrived; a file
  // that cannot be opened gives an empty string.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The first start-of-frame segment holds the size; the markers C4, C8 and CC are not frames.
void ReadJpegSize(const std::string& bytes, ImageInfo& info) {
  // Past the two bytes that open the file.
  std::size_t at = 2;
  // A frame segment needs nine bytes up to its width: marker 2, length 2, precision 1, height 2,
  // width 2. When no frame turns up, the size stays zero.
  while (at + 9 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
    const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      info.height = BigEndian(bytes, at + 5, 2);
      info.width = BigEndian(bytes, at + 7, 2);
      return;
    }
    // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18. The
    // step is at least 2, so the loop ends.
    at += 2 + BigEndian(bytes, at + 2, 2);
  }
}

// "BM" alone begins many texts; the size of the header after the file header tells a bitmap.
constexpr std::uint32_t kBmpCoreHeader = 12;
bool IsBmpInfoHeader(const std::string& head) {
  // 14 bytes of file header and the 4 that hold the next header's size.
  if (head.size() < 18) return false;
  const std::uint32_t size = LittleEndian(head, 14, 4);
  return size == kBmpCoreHeader || size == 40 || size == 52 || size == 56 || size == 64 ||
         size == 108 || size == 124;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Names of the packed files the content server would find for `path`.
std::optional<std::string> FindPacked(std::string path, const std::vector<PackInput>& files) {
  if (path.empty() || path.ends_with('/')) path += kFolderIndex;
  const auto found =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const PackInput& a, const std::string& b) { return a.name < b; });
  // lower_bound gives the first name not less than path, which may be another name or the end.
  if (found == files.end() || found->name != path) return std::nullopt;
  return path;
}

const PackInput* FindInput(const std::string& name, const std::vector<PackInput>& files) {
  for (const PackInput& input : files) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

void CheckIcon(const ExportCheck& check, const std::vector<PackInput>& files,
               const std::function<void(const std::string&)>& note) {
  const std::string_view folder = app_layout::kContentFolder;
  // rfind at position 0 tests the prefix alone. Packed names do not carry the content folder, so
  // it is cut off before the lookup.
  const PackInput* input = check.icon.rfind(folder, 0) == 0
                               ? FindInput(check.icon.substr(folder.size()), files)
                               : nullptr;
  if (input == nullptr) {
    throw std::runtime_error(check.packageJson.string() + ": window.icon " + Quoted(check.icon) +
                             " is not a file packed from " + check.webFolder.string() +
                             "; players would see the default "
                             "icon. Name an image of the web folder as \"" +
                             std::string(folder) + "<path in it>\"");
  }
  const ImageInfo image = ReadImageInfo(input->path);
  if (image.format == ImageFormat::None) {
    throw std::runtime_error(input->path.string() +
                             ": window.icon is not a PNG, JPEG, GIF, BMP or ICO image (judged by "
                             "its first bytes, not its name); save the icon as a PNG");
  }
  // An ICO has no size here and compares as 0 to 0, so it draws no warning.
  if (image.width != image.height) {
    note("warning: " + input->path.string() + ": the icon is " + std::to_string(image.width) + "x" +
         std::to_string(image.height) + ", not square; desktops squeeze it into a square");
  }
}

struct Tally {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  void Add(const PackInput& input) {
    ++files;
    bytes += input.size;
  }
};

std::string Counted(const Tally& tally) {
  return std::to_string(tally.files) + (tally.files == 1 ? " file, " : " files, ") +
         std::to_string(tally.bytes) + " bytes";
}

void WarnOddContents(const std::vector<PackInput>& files,
                     const std::function<void(const std::string&)>& note) {
  // Totals, so that thousands of files give one warning each for modules and maps.
  Tally modules;
  Tally maps;
  for (const PackInput& input : files) {
    const std::string_view name = input.name;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string_view base = name.substr(name.rfind('/') + 1);
    // The slashes keep a folder such as my_node_modules from matching.
    const bool inModules =
        name.starts_with("node_modules/") || name.find("/node_modules/") != std::string_view::npos;
    if (inModules) modules.Add(input);
    if (base.ends_with(".map")) maps.Add(input);
    // A package.json inside node_modules is covered by that total.
    if (!inModules && (base == "package.json" || base == "package-lock.json")) {
      note("warning: " + input.name +
           " is packed; the game's settings come from the package.json "
           "given to export, so this one only ships your project's details (--exclude " +
           input.name + " leaves it out)");
    }
    if (input.size > kLargeFile) {
      note("warning: " + input.name + " is " + std::to_string(input.size) +
           " bytes, over 100 MiB; every player downloads it");
    }
  }
  if (modules.files > 0) {
    note("warning: node_modules/ is packed (" + Counted(modules) +
         "); a web export seldom needs it (--exclude '**/node_modules/' leaves it out)");
  }
  if (maps.files > 0) {
    note("warning: source maps (*.map) are packed (" + Counted(maps) +
         "); players never need them (--exclude '**/*.map' leaves them out)");
  }
}

}  // namespace

ImageInfo ReadImageInfo(const fs::path& path) {
  const std::string head = ReadStart(path, kHeaderBytes);
  ImageInfo info;
  const auto starts = [&](std::string_view signature) { return head.starts_with(signature); };
  if (starts("\x89PNG\r\n\x1A\n")) {
    info.format = ImageFormat::Png;
    if (head.size() >= 24) {
      info.width = BigEndian(head, 16, 4);
      info.height = BigEndian(head, 20, 4);
    }
  } else if (starts("\xFF\xD8\xFF")) {
    info.format = ImageFormat::Jpeg;
    // The frame lies at no fixed offset, so far more than head is read.
    ReadJpegSize(ReadStart(path, kJpegScan), info);
  } else if (starts("GIF87a") || starts("GIF89a")) {
    info.format = ImageFormat::Gif;
    if (head.size() >= 10) {
      info.width = LittleEndian(head, 6, 2);
      info.height = LittleEndian(head, 8, 2);
    }
  } else if (starts("BM") && IsBmpInfoHeader(head)) {
    info.format = ImageFormat::Bmp;
    if (LittleEndian(head, 14, 4) == kBmpCoreHeader) {
      info.width = LittleEndian(head, 18, 2);
      info.height = LittleEndian(head, 20, 2);
    } else if (head.size() >= 26) {
      // A negative height means the rows are stored top-down.
      const auto height = static_cast<std::int32_t>(LittleEndian(head, 22, 4));
      info.width = LittleEndian(head, 18, 4);
      // Widened before the sign changes, as the lowest 32-bit value has no positive counterpart;
      // -480 gives 480.
      info.height =
          static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    }
  } else if (starts(std::string_view("\0\0\1\0", 4))) {
    // The length 4 is given because the signature begins with a zero byte; read as a C string it
    // would be empty and match every file.
    info.format = ImageFormat::Ico;
  }
  return info;
}

std::optional<std::string> StartPageName(const std::string& main,
                                         const std::vector<PackInput>& files) {
  std::string_view raw = main;
  // The fragment goes first, so a.html#b?c has no query left to try.
  raw = raw.substr(0, raw.find('#'));
  if (auto name = FindPacked(DecodeRequestPath(raw), files)) return name;
  const auto query = raw.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  return FindPacked(DecodeRequestPath(raw.substr(0, query)), files);
}

void CheckExport(const ExportCheck& check, const std::vector<PackInput>& files,
                 const std::function<void(const std::string&)>& note) {
  if (!check.remote && !StartPageName(check.main, files)) {
    throw std::runtime_error(
        check.packageJson.string() + ": the start page " + Quoted(check.main) +
        " (\"main\", index.html when unset) is not among the files packed from " +
        check.webFolder.string() +
        "; players would see \"File not found\". Export the folder that "
        "holds it, or set \"main\" to its path in that folder");
  }
  if (!check.icon.empty()) CheckIcon(check, files, note);
  // Comes last, so a refused export does not list these as well.
  WarnOddContents(files, note);
}

}  // namespace arbora::pack
