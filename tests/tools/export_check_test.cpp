// The exporter's judgements on real files: exclude patterns, image signatures and sizes, and
// which packed file the start URL reaches.
#include "export/export_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "pack/path_patterns.h"

namespace arbora::pack {
namespace {

using namespace std::string_literals;

TEST(PatternMatches, GlobsOnThePathRelativeToTheFolder) {
  const struct {
    const char* pattern;
    const char* path;
    bool folder;
    bool matches;
  } cases[] = {
      {"*.map", "game.js.map", false, true},
      {"*.map", "js/game.js.map", false, false},  // '*' stays within one name
      {"**/*.map", "game.js.map", false, true},   // "**/" may stand for no folder
      {"**/*.map", "js/lib/game.js.map", false, true},
      {"js/*.map", "js/a.map", false, true},
      {"js/*.map", "js/lib/a.map", false, false},
      {"node_modules/", "node_modules", true, true},
      {"node_modules/", "node_modules", false, false},  // a trailing '/' is for folders
      {"node_modules", "node_modules", false, true},
      {"**/node_modules/", "lib/node_modules", true, true},
      {"/docs", "docs", true, true},
      {"docs/**", "docs/a/b.txt", false, true},
      {"docs/**", "docs", true, false},
      {"level?.json", "level1.json", false, true},
      {"level?.json", "level10.json", false, false},
      {"a?b", "a/b", false, false},  // '?' never matches '/'
      {"**.psd", "art/big.psd", false, true},
      {"*", "a/b", false, false},
      {"/", "a", true, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    // The s suffix makes the middle operand a std::string, without which this would add two char
    // pointers and not compile.
    SCOPED_TRACE(c.pattern + " on "s + c.path);
    EXPECT_EQ(PatternMatches(c.pattern, c.path, c.folder), c.matches);
  }
}

TEST(IgnoreFilePatterns, SkipsCommentsAndBlankLines) {
  // The input mixes line endings and padding: "*.psd" loses its '\r', the line of two spaces
  // counts as blank, "  node_modules/  " is trimmed on both sides, and "last" is kept although no
  // newline ends it.
  EXPECT_EQ(IgnoreFilePatterns("# editor files\n*.psd\r\n\n  \n  node_modules/  \n#x\nlast"),
            (std::vector<std::string>{"*.psd", "node_modules/", "last"}));
  EXPECT_TRUE(IgnoreFilePatterns("").empty());
}

std::string PngHeader(std::uint32_t width, std::uint32_t height) {
  // The eight signature bytes come first, then the IHDR chunk's length, 13, and its name. The s
  // suffix is needed because a plain literal would end at the first '\0'.
  std::string bytes = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s;
  for (const std::uint32_t value : {width, height}) {
    // PNG stores numbers with the high byte first, and the cast keeps the low eight bits of each
    // shift: 512 becomes 00 00 02 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  }
  // These five bytes complete the 13 of IHDR after two four-byte sizes. No checksum or image data
  // follows, so reading the size must not depend on them.
  return bytes + "\x08\x06\0\0\0"s;
}

TEST(ReadImageInfo, KnowsTheIconFormatsByTheirBytesAndReadsTheirSize) {
  fakes::TempFolder temp;
  const struct {
    const char* what;
    std::string bytes;
    ImageFormat format;
    // Zero stands for a size that was not read, which can happen with a known format: the ico row
    // and the PNG cut to 12 bytes keep their format but report 0 by 0.
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {"png", PngHeader(512, 256), ImageFormat::Png, 512, 256},
      {"gif", "GIF89a\x20\x01\x10\0\0\0"s, ImageFormat::Gif, 288, 16},
      {"bmp top-down", "BM"s + std::string(12, '\0') + "\x28\0\0\0\x40\0\0\0\xC0\xFF\xFF\xFF"s,
       ImageFormat::Bmp, 64, 64},
      {"bmp with a core header", "BM"s + std::string(12, '\0') + "\x0C\0\0\0\x30\0\x20\0"s,
       ImageFormat::Bmp, 48, 32},
      {"text beginning with BM", "BMX race notes: lap times and more", ImageFormat::None, 0, 0},
      // An APP0 segment before the frame, then SOF2 (progressive): 300 high, 400 wide.
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x06JFIF\xFF\xC2\0\x11\x08\x01\x2C\x01\x90\x03"s,
       ImageFormat::Jpeg, 400, 300},
      {"ico", "\0\0\1\0\1\0\x20\x20"s, ImageFormat::Ico, 0, 0},
      {"text named .png", "not an image, just text", ImageFormat::None, 0, 0},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, ImageFormat::None, 0, 0},
      {"empty", "", ImageFormat::None, 0, 0},
      {"png cut short", PngHeader(1, 1).substr(0, 12), ImageFormat::Png, 0, 0},
  };
  // Byte order differs by format. The GIF width 20 01 is low byte first, 0x0120 = 288, while the
  // JPEG height 01 2C is high byte first, 0x012C = 300. The top-down BMP stores its height as -64,
  // and 64 is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row is written under the same .png name, so only the bytes can tell the formats apart.
    const ImageInfo info = ReadImageInfo(temp.Write("icon.png", c.bytes));
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

TEST(StartPageName, FollowsTheContentServersRulesForTheStartUrl) {
  std::vector<PackInput> files;
  // "level?1.html" has a '?' in its real name, so a start URL that equals a packed name must find
  // it, although "index.html?level=2#top" loses everything from its '?'.
  for (const char* name : {"game/index.html", "index.html", "level?1.html", "my page.html"}) {
    files.push_back({name, {}, 0});
  }
  const struct {
    const char* main;
    std::optional<std::string> found;
  } cases[] = {
      {"index.html", "index.html"},
      {"", "index.html"},
      {"index.html?level=2#top", "index.html"},
      {"index.html#intro", "index.html"},
      {"game/", "game/index.html"},
      {"game", std::nullopt},  // a folder is served only with its closing '/'
      {"level?1.html", "level?1.html"},
      {"my%20page.html", "my page.html"},
      {"index.js", std::nullopt},
      {"Index.html", std::nullopt},
      {"./index.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main);
    // Names compare exactly after %20 is decoded: "Index.html" fails on case and "./index.html" is
    // not normalised. An empty URL or a closing '/' leads to that folder's index.html.
    EXPECT_EQ(StartPageName(c.main, files), c.found);
  }
}

}  // namespace
}  // namespace arbora::pack
