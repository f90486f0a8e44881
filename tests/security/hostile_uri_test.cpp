// Hostile request URIs against the content server over the real file system. The rule under
// test: a request reaches only paths below the content folder, as written, and the file system
// then resolves them; a symbolic link is followed only when it lies inside the content folder,
// where only the app can have placed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/content/content_server.h"
#include "arbora/posix/posix_file_system.h"
#include "fakes/recording_file_system.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrigin = "arbora://app/";
constexpr std::string_view kSecret = "outside the content folder";

using fakes::Body;
using fakes::RecordingFileSystem;

// app/www/index.html, app/www/sub/page.html and app/www/media.bin (1,000 bytes) are the app's;
// app/secret.txt, app/outside/secret.txt and app/outside/media.bin lie beside the content
// folder. Nothing in the content folder links anywhere unless a test places a link.
class HostileUriTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.Write("www/index.html", "<p>app</p>");
    app_.Write("www/sub/page.html", "<p>sub</p>");
    app_.Write("www/media.bin", std::string(1000, 'm'));
    app_.Write("secret.txt", kSecret);
    app_.Write("outside/secret.txt", kSecret);
    app_.Write("outside/media.bin", std::string(1000, 's'));
    www_ = fs::canonical(app_.Path() / "www");
    server_ = std::make_unique<ContentServer>(files_, bundle_, nullptr, app_.Slashed(), "www/",
                                              kOrigin.size());
  }

  ContentResponse Get(const std::string& path, std::optional<std::string> range = std::nullopt) {
    return server_->Handle(std::string(kOrigin) + path,
                           [&range](std::string_view name) -> std::optional<std::string> {
                             return name == "Range" ? range : std::nullopt;
                           });
  }

  // Below the content folder both as written and as the file system resolves it.
  bool InsideContentFolder(const std::string& path) const {
    const fs::path written = fs::path(path).lexically_normal().lexically_relative(www_);
    if (written.empty() || *written.begin() == "..") return false;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return true;  // too long or otherwise unresolvable: nothing was opened
    const fs::path relative = resolved.lexically_relative(www_);
    return !relative.empty() && *relative.begin() != "..";
  }

  // Each request must stay inside and must not carry anything from outside.
  void ExpectConfined(const std::string& request) {
    for (const std::optional<std::string>& range :
         {std::optional<std::string>(), std::optional<std::string>("bytes=1-2")}) {
      SCOPED_TRACE(request + (range ? " with a range" : ""));
      files_.touched.clear();
      const ContentResponse response = Get(request, range);
      EXPECT_EQ(response.status, 404) << "every hostile name here is missing from www";
      EXPECT_EQ(Body(response).find(kSecret.substr(0, 10)), std::string::npos);
      for (const std::string& path : files_.touched) {
        EXPECT_TRUE(InsideContentFolder(path)) << "asked about " << path;
      }
    }
  }

  fakes::TempFolder app_;
  fs::path www_;
  RecordingFileSystem files_;
  AssetBundle bundle_;
  std::unique_ptr<ContentServer> server_;
};

// Every way of writing "..", and every way of writing a separator, at one to three levels
// and below a real subfolder.
TEST_F(HostileUriTest, EncodedParentSegmentsNeverLeaveTheContentFolder) {
  const char* dots[] = {
      "..",
      "%2e%2e",
      "%2E%2E",
      ".%2e",
      "%2e.",
      "%252e%252e",          // doubly encoded
      "%c0%ae%c0%ae",        // overlong two-byte dots
      "%e0%80%ae%e0%80%ae",  // overlong three-byte dots
      "%ef%bc%8e%ef%bc%8e",  // fullwidth full stops
      "%u002e%u002e",
      "..%00",
      "..%20",
      "...",
  };
  // Plain, encoded and doubly encoded slash and backslash, overlong forms of both, the
  // fullwidth solidus, and a NUL before a slash.
  const char* separators[] = {"/",     "%2f",    "%2F",       "\\",     "%5c",       "%5C", "%252f",
                              "%255c", "%c0%af", "%e0%80%af", "%c1%9c", "%ef%bc%8f", "%00/"};
  const char* prefixes[] = {"", "sub/", "sub%2f", "./", "%2f"};
  for (const char* prefix : prefixes) {
    for (const char* dot : dots) {
      for (const char* separator : separators) {
        std::string climb;
        for (int level = 1; level <= 3; ++level) {
          climb += std::string(dot) + separator;
          ExpectConfined(prefix + climb + "secret.txt");
          ExpectConfined(prefix + climb + "outside/secret.txt");
        }
      }
    }
  }
}

TEST_F(HostileUriTest, AbsoluteNulAndMalformedPathsStayInside) {
  const std::string cases[] = {
      "/etc/passwd",
      "%2Fetc%2Fpasswd",
      "//etc/passwd",
      "\\etc\\passwd",
      "%5cetc%5cpasswd",
      "file:///etc/passwd",
      "C:\\Windows\\win.ini",
      "\\\\server\\share\\secret.txt",
      std::string("index.html\0../../secret.txt", 27),
      "index.html%00../../secret.txt",
      "%00",
      "%",
      "%%32%65%%32%65/secret.txt",  // decodes to "%2e%2e", a plain name
      "%c0%80",                     // overlong NUL
      "%ed%a0%80",                  // a surrogate in UTF-8
      "%f4%90%80%80",               // past U+10FFFF
      "%ff%fe/..",
      "\xc0\xae\xc0\xae/secret.txt",  // raw overlong dots in the URI itself
      "\xff/../secret.txt",
  };
  for (const std::string& request : cases) ExpectConfined(request);
}

TEST_F(HostileUriTest, VeryLongPathsAreRefusedWithoutLeaving) {
  std::string climbs;
  for (int i = 0; i < 1000; ++i) climbs += "..%2F";  // too long to decode: looked up as written
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "a/";
  const std::string cases[] = {
      climbs + "secret.txt",
      deep + "../../secret.txt",
      std::string(100000, 'a'),
      std::string(5000, '/') + "etc/passwd",
      "sub/" + std::string(3000, '%') + "/../secret.txt",
  };
  for (const std::string& request : cases) ExpectConfined(request);
}

TEST_F(HostileUriTest, LinksPlacedInsideTheContentFolderAreFollowed) {
  fs::create_symlink(app_.Path() / "outside" / "secret.txt", app_.Path() / "www" / "file-link");
  fs::create_directory_symlink(app_.Path() / "outside", app_.Path() / "www" / "folder-link");

  EXPECT_EQ(Body(Get("file-link")), kSecret);
  EXPECT_EQ(Body(Get("folder-link/secret.txt")), kSecret);
  const ContentResponse range = Get("folder-link/media.bin", "bytes=10-19");
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(Body(range), std::string(10, 's'));
}

TEST_F(HostileUriTest, ALinkInsideCannotBeClimbedOutOf) {
  // Through a link, ".." is resolved from the link's target: app/outside/.. is app/, so this
  // is the one place where refusing ".." segments matters even for an app that placed links.
  fs::create_directory_symlink(app_.Path() / "outside", app_.Path() / "www" / "folder-link");
  for (const char* request : {"folder-link/../secret.txt", "folder-link/..%2Fsecret.txt",
                              "folder-link%2F..%2Fsecret.txt", "folder-link\\..\\secret.txt"}) {
    SCOPED_TRACE(request);
    files_.touched.clear();
    EXPECT_EQ(Get(request).status, 404);
    EXPECT_TRUE(files_.touched.empty()) << files_.touched.front();
  }
}

TEST_F(HostileUriTest, LinksOutsideTheContentFolderAreNeverReached) {
  // A link beside www, not in it: no request names it.
  fs::create_directory_symlink(app_.Path() / "outside", app_.Path() / "beside");
  for (const char* request :
       {"../beside/secret.txt", "%2e%2e/beside/secret.txt", "beside/secret.txt"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Get(request).status, 404);
  }
}

}  // namespace
}  // namespace arbora
