// The export's edit of the engine's compiled-in paths, and which libraries it leaves to the
// system.
#include "export/fixed-runtime/fixed_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "export/fixed-runtime/system_base.h"
#include "fakes/temp_folder.h"

namespace arbora::pack {
namespace {

using namespace std::string_literals;

// Binary mode and stream buffer iterators keep every byte, including '\0' and white space, so the
// comparison below sees the file exactly as it is on disk.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RewriteEmbeddedPath, ReplacesWholePathsOnlyAndKeepsEveryOffset) {
  fakes::TempFolder folder;
  const auto file = folder.Path() / "lib.so";
  const std::string from = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1";
  // The run of slashes pads the new path to the 40 characters of the old one. Repeated slashes
  // inside a path count as one, so it still names webview2/webkit.
  const std::string to = "webview2//////////////////////////webkit";
  struct Case {
    std::string in;
    std::string out;
  };
  // A match must end where the path ends, at '\0', or go on with '/', as in "/injected-bundle/",
  // whose tail is kept.
  const Case cases[] = {
      {"\0"s + from + "\0tail"s, "\0"s + to + "\0tail"s},
      {from + "/injected-bundle/\0"s, to + "/injected-bundle/\0"s},
      // A longer name that begins the same is another path.
      {from + "-other\0"s, from + "-other\0"s},
      {"x" + from + "\0" + from + "\0"s, "x" + to + "\0" + to + "\0"s},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the rewrite opens the file; trunc removes the previous case.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.in;
    RewriteEmbeddedPath(file, from, to);
    const std::string after = ReadAll(file);
    EXPECT_EQ(after, c.out) << c.in;
    // Code in a library finds its strings by offset, so a single byte added or removed would shift
    // everything after it.
    EXPECT_EQ(after.size(), c.in.size());
  }
  // The replacement has 15 characters against 40. The length must be what throws, since the
  // "-other" case also finds nothing to replace and passes quietly.
  EXPECT_THROW(RewriteEmbeddedPath(file, from, "webview2/webkit"), std::runtime_error);
}

TEST(SystemBase, LeavesTheMachinesOwnLibrariesAndShipsTheEngines) {
  for (const char* base :
       {"libc.so.6", "ld-linux-x86-64.so.2", "libstdc++.so.6", "libX11.so.6", "libXcomposite.so.1",
        "libxcb-shm.so.0", "libEGL.so.1", "libGLX_mesa.so.0", "libgbm.so.1", "libdrm_amdgpu.so.1",
        "libwayland-client.so.0", "libwayland-egl.so.1", "libgtk-3.so.0", "libglib-2.0.so.0",
        "libffi.so.8", "libasound.so.2", "libpulse.so.0", "libfontconfig.so.1", "libdbus-1.so.3"}) {
    // True means the library stays out of the package and the player's system must supply it.
    EXPECT_TRUE(IsSystemBaseLibrary(base)) << base;
  }
  // The last four were left out as the build machine's and are gone from newer desktops.
  for (const char* shipped :
       {"libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libgstreamer-1.0.so.0",
        "libsoup-3.0.so.0", "libicudata.so.72", "libxslt.so.1", "libxml2.so.2", "libavcodec.so.59",
        "libgcrypt.so.20", "libgpg-error.so.0", "libjpeg.so.62", "libwayland-server.so.0"}) {
    // Similar names can fall on different sides: libwayland-client and libwayland-egl belong to
    // the system, but libwayland-server is shipped, so a rule for everything starting with
    // libwayland would fail here.
    EXPECT_FALSE(IsSystemBaseLibrary(shipped)) << shipped;
  }
}

}  // namespace
}  // namespace arbora::pack
