#include "arbora/content/content_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arbora/posix/posix_file_system.h"
#include "fakes/bundle_bytes.h"
#include "fakes/recording_file_system.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

// The server is given just the length of this prefix, 13 characters, and not its text.
constexpr std::string_view kOrigin = "arbora://app/";

using fakes::Body;
using fakes::RecordingFileSystem;

// Linux lists the process's mappings in /proc/self/maps with the file path last on the line, so
// the end of each line is compared. The path must be spelled as the kernel prints it. If the list
// cannot be opened the answer is false.
bool IsMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + path)) return true;
  }
  return false;
}

// One header line as it is sent, "Name: value".
std::string Line(const ContentResponse& response, std::size_t index) {
  // The index is a position in the fixed header order: 0 Cache-Control, 1 Content-Type, 2
  // Accept-Ranges. After that a full answer has Content-Length at 3, while a partial one has
  // Content-Range at 3 and Content-Length at 4.
  const HeaderField field = response.Headers().at(index);
  return field.name + ": " + field.value;
}

// The letters repeat every 26 bytes, so a slice taken from a wrong offset shows up unless it is
// off by a multiple of 26. Byte 10 is 'k' and byte 100 is 'w', as 100 % 26 is 22.
std::string Thousand() {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

class ContentServerTest : public ::testing::Test {
 protected:
  // Bundle files: a.txt, both.txt, media.bin (1,000 bytes), empty.txt.
  // Folder files: www/folder.txt, www/both.txt, www/img/my logo.png, www/media.bin (1,000
  // bytes), www/empty.txt; app/secret.txt lies beside www, outside the content folder.
  void SetUp() override {
    app_.Write("www/folder.txt", "from folder");
    app_.Write("www/both.txt", "folder copy");
    app_.Write("www/img/my logo.png", "png");
    app_.Write("www/media.bin", Thousand());
    app_.Write("www/empty.txt", "");
    app_.Write("secret.txt", "secret");
    bundlePath_ = app_.Write("bundle.dat", fakes::MakeBundle({{"a.txt", "abc"},
                                                              {"both.txt", "bundle copy"},
                                                              {"media.bin", Thousand()},
                                                              {"empty.txt", ""},
                                                              {"packed/index.html", "packed"}}));
    // The bundle reads straight from this mapping, so it must be mapped before AttachMemory and
    // stay alive as long as the bundle is used.
    mapping_ = files_.MapFile(bundlePath_);
    ASSERT_NE(mapping_, nullptr);
    bundle_.AttachMemory(mapping_->Data(), mapping_->Size());
    bundle_.ReadIndex();
    // Mapping the bundle went through the recorder as well. Both records are reset last, so that
    // tests see only what happens after the setup.
    files_.touched.clear();
    files_.mapCalls = 0;
  }

  // A null mapping is allowed and makes the server copy bundle bytes. The server keeps using
  // files_ and bundle_ themselves, so a later change to either, such as bundle_.Clear(), affects
  // its answers.
  std::unique_ptr<ContentServer> MakeServer(std::shared_ptr<const MappedFile> mapping) {
    return std::make_unique<ContentServer>(files_, bundle_, std::move(mapping), app_.Slashed(),
                                           "www/", kOrigin.size());
  }

  // The path is appended as it stands, so callers write any percent-encoding themselves. Without a
  // range the header lookup answers nullopt for "Range" too, which asks for the whole file.
  ContentResponse Get(std::string_view path, std::optional<std::string> range = std::nullopt) {
    return server_->Handle(std::string(kOrigin) + std::string(path),
                           [range](std::string_view name) -> std::optional<std::string> {
                             if (name == "Range") return range;
                             return std::nullopt;
                           });
  }

  std::string WwwPath(std::string_view relative) const {
    return app_.Slashed() + "www/" + std::string(relative);
  }

  fakes::TempFolder app_;
  RecordingFileSystem files_;
  std::string bundlePath_;
  // Declared before bundle_ and server_ so that it is destroyed after them, since the bundle
  // points into its memory.
  std::shared_ptr<const MappedFile> mapping_;
  AssetBundle bundle_;
  // Stays null in the plain fixture. A test on ContentServerTest must assign it before calling
  // Get, which dereferences it.
  std::unique_ptr<ContentServer> server_ = nullptr;
};

class ContentServerRequests : public ContentServerTest {
 protected:
  void SetUp() override {
    // The base setup has to run first, because it creates the mapping handed to the server here.
    ContentServerTest::SetUp();
    server_ = MakeServer(mapping_);
  }
};

TEST_F(ContentServerRequests, ServesABundleFileStraightFromTheMapping) {
  const ContentResponse response = Get("a.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.HeaderBlock(),
            "Cache-Control: no-store\nContent-Type: text/plain; charset=utf-8\n"
            "Accept-Ranges: bytes\nContent-Length: 3");
  EXPECT_EQ(Body(response), "abc");
  const auto& body = std::get<BytesBody>(response.body);
  // Equal addresses, not just equal bytes, prove that nothing was copied. The owner checked next
  // is the bundle's own mapping, so the response keeps that memory valid by itself.
  EXPECT_EQ(body.data, bundle_.FileData(bundle_.FindFile("a.txt")->offset));
  EXPECT_EQ(body.owner, mapping_);
  EXPECT_TRUE(files_.touched.empty()) << "a bundle hit never reaches the folder";
}

TEST_F(ContentServerRequests, AnswersHeadWithTheHeadersOfGetAndNoBody) {
  struct Case {
    const char* path;
    std::optional<std::string> range;
  };
  const Case cases[] = {{"a.txt", std::nullopt},
                        {"folder.txt", std::nullopt},
                        {"media.bin", "bytes=10-19"},
                        {"missing.txt", std::nullopt}};
  for (const Case& c : cases) {
    const auto header = [&c](std::string_view name) -> std::optional<std::string> {
      return name == "Range" ? c.range : std::nullopt;
    };
    const std::string uri = std::string(kOrigin) + c.path;
    const ContentResponse get = server_->Handle("GET", uri, header);
    const ContentResponse head = server_->Handle("HEAD", uri, header);
    EXPECT_EQ(head.status, get.status) << c.path;
    EXPECT_EQ(head.HeaderBlock(), get.HeaderBlock()) << c.path;
    // Guards the comparison: the GET must really have a body, including the 404 with its message,
    // or an empty HEAD would prove nothing.
    EXPECT_FALSE(Body(get).empty()) << c.path;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(head.body)) << c.path;
  }
}

TEST_F(ContentServerTest, CopiesBundleBytesWhenNoMappingIsGiven) {
  server_ = MakeServer(nullptr);
  const ContentResponse response = Get("a.txt");
  EXPECT_EQ(Body(response), "abc");
  const auto& body = std::get<BytesBody>(response.body);
  // With no mapping to share, the body cannot rely on the bundle's memory staying alive. The bytes
  // therefore lie at another address and have an owner of their own.
  EXPECT_NE(body.data, bundle_.FileData(bundle_.FindFile("a.txt")->offset));
  EXPECT_NE(body.owner, nullptr);
}

// Names match by exact case, a backslash counts as a slash, and a plus sign is not turned into a
// space. both.txt exists in both places with different text, which shows that the bundle wins.
TEST_F(ContentServerRequests, FindsFilesInTheBundleFirstThenTheFolder) {
  const struct {
    const char* request;
    int status;
    const char* body;
    const char* type;
    bool fromFolder;
  } cases[] = {
      {"both.txt", 200, "bundle copy", "text/plain; charset=utf-8", false},
      {"folder.txt", 200, "from folder", "text/plain; charset=utf-8", true},
      {"img/my%20logo.png", 200, "png", "image/png", true},
      {"img%2Fmy%20logo.png", 200, "png", "image/png", true},
      {"img\\my logo.png", 200, "png", "image/png", true},
      {"empty.txt", 200, "", "text/plain; charset=utf-8", false},
      {"A.TXT", 404, "File not found", nullptr, false},
      {"folder.txt?v=2", 200, "from folder", "text/plain; charset=utf-8", true},
      {"missing.js", 404, "File not found", nullptr, false},
      {"img/my+logo.png", 404, "File not found", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const ContentResponse response = Get(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Body(response), c.body);
    if (c.status == 404) {
      EXPECT_EQ(response.reason, "Not Found");
      EXPECT_EQ(response.HeaderBlock(), "Cache-Control: no-store");
      continue;
    }
    EXPECT_EQ(Line(response, 1), std::string("Content-Type: ") + c.type);
    EXPECT_EQ(Line(response, 3), "Content-Length: " + std::to_string(std::string(c.body).size()));
    // The body's type reveals the source: a whole folder file is handed over as a FileBody, a
    // bundle file is not.
    EXPECT_EQ(std::holds_alternative<FileBody>(response.body), c.fromFolder);
  }
}

TEST_F(ContentServerRequests, ServesAFileNamedWithItsQueryPart) {
  app_.Write("www/index.html?v=2", "versioned");
  const ContentResponse response = Get("index.html%3Fv=2");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(Body(response), "versioned");
  // No plain index.html exists at the root in this test, so this 200 can only come from the file
  // whose name contains "?v=2".
  EXPECT_EQ(Get("index.html?v=2").status, 200);
}

// An encoded %23 or %3F belongs to the file name, while a bare # or ? starts a fragment or a
// query. So a.txt#frame-3 finds a.txt but a.txt%23frame-3 finds nothing.
TEST_F(ContentServerRequests, ReadsTheQueryAsAParameterAndNeverLooksUpTheFragment) {
  app_.Write("www/index.html?v=2", "versioned");
  app_.Write("www/data.json", "{}");
  const struct {
    const char* request;
    int status;
    const char* body;
    const char* type;
  } cases[] = {
      {"a.txt?x=1&y=2", 200, "abc", "text/plain; charset=utf-8"},
      {"a.txt#frame-3", 200, "abc", "text/plain; charset=utf-8"},
      {"a.txt?x=1#top", 200, "abc", "text/plain; charset=utf-8"},
      {"img/my%20logo.png?size=%20big", 200, "png", "image/png"},
      {"data.json?file=x.png", 200, "{}", "application/json; charset=utf-8"},
      // The type follows the name found, which here holds the query.
      {"index.html?v=2", 200, "versioned", "application/octet-stream"},
      {"index.html?v=2#x", 200, "versioned", "application/octet-stream"},
      {"index.html?v=3", 404, "File not found", nullptr},
      {"a.txt%23frame-3", 404, "File not found", nullptr},
      {"a.txt%3Fx=1", 404, "File not found", nullptr},
      {"missing.js?v=1", 404, "File not found", nullptr},
      {"..%2Fsecret.txt?x", 404, "File not found", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const ContentResponse response = Get(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Body(response), c.body);
    if (c.type != nullptr) {
      EXPECT_EQ(Line(response, 1), std::string("Content-Type: ") + c.type);
      // FoundName has to agree with Handle: a name where the request succeeds, nullopt where it
      // answers 404. A null type in the table marks the 404 rows.
      EXPECT_EQ(server_->FoundName(std::string(kOrigin) + c.request).has_value(), true);
    } else {
      EXPECT_EQ(server_->FoundName(std::string(kOrigin) + c.request), std::nullopt);
    }
  }
}

// The trailing slash is what asks for the index: "sub/" serves sub/index.html but "sub" is a 404.
// A folder without an index, such as "img/", is a plain 404 too.
TEST_F(ContentServerRequests, AnswersAFolderWithItsIndexAndNeverWithALoadError) {
  app_.Write("www/sub/index.html", "sub index");
  const struct {
    const char* request;
    int status;
    const char* body;
  } cases[] = {
      {"sub/", 200, "sub index"},      {"sub/?lang=en", 200, "sub index"},
      {"packed/", 200, "packed"},      {"sub", 404, "File not found"},
      {"img/", 404, "File not found"}, {"", 404, "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const ContentResponse response = Get(c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Body(response), c.body);
    if (c.status == 200) {
      EXPECT_EQ(Line(response, 1), "Content-Type: text/html; charset=utf-8");
    }
  }
  // The same server has just answered 404 for the empty path, so this also shows that a miss is
  // not remembered.
  app_.Write("www/index.html", "root index");
  EXPECT_EQ(Body(Get("")), "root index");
  EXPECT_EQ(server_->FoundName(std::string(kOrigin)), "index.html");
}

// The requests try plain, encoded and backslash forms of "..", and null bytes, which would cut a
// name short in a C string: folder.txt%00.png would become folder.txt.
TEST_F(ContentServerRequests, NeverLooksOutsideTheContentFolder) {
  const char* hostile[] = {
      "../secret.txt",
      "..%2Fsecret.txt",
      "%2e%2e%2fsecret.txt",
      "..\\secret.txt",
      "..%5Csecret.txt",
      "img/../../secret.txt",
      "img%2F..%2F..%2Fsecret.txt",
      "img/..%5C..%5Csecret.txt",
      "..",
      "..%00",
      "img/..%00",
      "folder.txt%00.png",
      "%2E%2E/secret.txt",
  };
  for (const char* request : hostile) {
    SCOPED_TRACE(request);
    const ContentResponse response = Get(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(Body(response), "File not found");
  }
  // A 404 alone could mean that the file system was asked and had nothing. The empty record proves
  // that the names were refused before any lookup. The message is evaluated only on failure, so
  // front() is not called on an empty list.
  EXPECT_TRUE(files_.touched.empty()) << "first path asked: " << files_.touched.front();
}

TEST_F(ContentServerRequests, KeepsHarmlessOddPathsInsideTheContentFolder) {
  for (const char* request :
       {"%2Ffolder.txt", "./folder.txt", "img//my%20logo.png", "/secret.txt"}) {
    SCOPED_TRACE(request);
    // Cleared for each request, so that the check below cannot pass on paths left by the one
    // before.
    files_.touched.clear();
    Get(request);
    ASSERT_FALSE(files_.touched.empty());
    for (const std::string& path : files_.touched) {
      EXPECT_TRUE(path.starts_with(WwwPath(""))) << path;
      EXPECT_EQ(path.find(".."), std::string::npos) << path;
    }
  }
  // A leading slash does not make the path absolute or relative to the app folder: secret.txt is
  // looked for under www, where it does not exist.
  EXPECT_EQ(Get("/secret.txt").status, 404);
}

// Confinement applies to the path that was requested, not to where a link leads. Refusing targets
// outside www would break apps that link files in.
TEST_F(ContentServerRequests, FollowsSymbolicLinksTheAppPlacedInItsFolder) {
  std::filesystem::create_symlink(app_.Path() / "secret.txt", app_.Path() / "www" / "linked.txt");
  const ContentResponse response = Get("linked.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(Body(response), "secret");
}

TEST_F(ContentServerRequests, AnswersAUriShorterThanTheOrigin) {
  const ContentResponse response =
      server_->Handle("arb", [](std::string_view) { return std::nullopt; });
  // The URI has 3 characters and the origin 13, so skipping the origin must not run past the end.
  // Any status will do, as long as an answer comes back.
  EXPECT_NE(response.status, 0);
}

TEST_F(ContentServerTest, ServesTheFolderWhenNoBundleWasOpened) {
  AssetBundle none;
  ContentServer server(files_, none, nullptr, app_.Slashed(), "www/", kOrigin.size());
  const ContentResponse response = server.Handle(std::string(kOrigin) + "folder.txt",
                                                 [](std::string_view) { return std::nullopt; });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(std::get<FileBody>(response.body).path, WwwPath("folder.txt"));
}

struct RangeCase {
  const char* value;
  int status;
  const char* contentRange;  // null for 416
  // The expected slice of the 1,000 bytes; not used in the 416 rows.
  std::uint64_t first;
  std::uint64_t count;
};

// An end past the last byte is refused, not cut down: 0-999 passes and 0-1000 gets 416. The same
// holds for suffixes, where -1000 is the whole file and -1001 is refused. Of a list, the first
// range alone is answered.
const RangeCase kRangeCases[] = {
    {"bytes=0-499", 206, "bytes 0-499/1000", 0, 500},
    {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
    {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
    {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
    {"bytes=0-999", 206, "bytes 0-999/1000", 0, 1000},
    {"bytes=-1000", 206, "bytes 0-999/1000", 0, 1000},
    {"bytes=0-99,200-299", 206, "bytes 0-99/1000", 0, 100},
    {" \tbytes=10-19 \r\n", 206, "bytes 10-19/1000", 10, 10},
    {"bytes=0-1000", 416, nullptr, 0, 0},
    {"bytes=1000-", 416, nullptr, 0, 0},
    {"bytes=-1001", 416, nullptr, 0, 0},
    {"bytes=5-3", 416, nullptr, 0, 0},
    {"bytes=abc-5", 416, nullptr, 0, 0},
    {"bytes=-", 416, nullptr, 0, 0},
    {"bytes=0", 416, nullptr, 0, 0},
    {"Bytes=0-1", 416, nullptr, 0, 0},
    {"items=0-1", 416, nullptr, 0, 0},
    {"bytes=3000000000-", 416, nullptr, 0, 0},
};

// The same table for a bundle file and a folder file of 1,000 bytes.
class RangeRequests : public ContentServerRequests, public ::testing::WithParamInterface<bool> {
 protected:
  bool FromBundle() const { return GetParam(); }
  // The folder copy needs a name the bundle lacks; media.bin is in both and would be served from
  // the bundle.
  std::string Request() const { return FromBundle() ? "media.bin" : "folder-media.bin"; }
  void SetUp() override {
    ContentServerRequests::SetUp();
    app_.Write("www/folder-media.bin", Thousand());
  }
};

TEST_P(RangeRequests, AnswerTheRangeTable) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.value);
    const ContentResponse response = Get(Request(), c.value);
    ASSERT_EQ(response.status, c.status);
    std::string expectedHeaders =
        "Cache-Control: no-store\nContent-Type: application/octet-stream\nAccept-Ranges: bytes";
    if (c.status == 416) {
      EXPECT_EQ(response.reason, "Range Not Satisfiable");
      EXPECT_EQ(response.HeaderBlock(), expectedHeaders);
      EXPECT_TRUE(std::holds_alternative<std::monostate>(response.body));
      // Must leave before the code below, which appends contentRange, a null pointer in these
      // rows.
      continue;
    }
    EXPECT_EQ(response.reason, "Partial Content");
    expectedHeaders += std::string("\nContent-Range: ") + c.contentRange +
                       "\nContent-Length: " + std::to_string(c.count);
    EXPECT_EQ(response.HeaderBlock(), expectedHeaders);
    EXPECT_EQ(Body(response), Thousand().substr(c.first, c.count));
    // A range that covers the whole file still answers 206, but from the folder it is sent as a
    // file and not as mapped bytes.
    const bool wholeFolderFile = !FromBundle() && c.count == 1000;
    EXPECT_EQ(std::holds_alternative<FileBody>(response.body), wholeFolderFile);
  }
}

// With a size of 0 there is no first byte to start from, so even the open range "bytes=0-" cannot
// be met.
TEST_P(RangeRequests, RefuseEveryRangeOfAnEmptyFile) {
  const ContentResponse response = Get("empty.txt", "bytes=0-");
  EXPECT_EQ(response.status, 416);
}

// Bool() runs the suite with false and true, and the function names the two runs Folder and Bundle
// in the test output.
INSTANTIATE_TEST_SUITE_P(BundleAndFolder, RangeRequests, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "Bundle" : "Folder"; });

TEST_F(ContentServerRequests, SlicesABundleFileWithoutCopying) {
  const ContentResponse response = Get("media.bin", "bytes=10-19");
  const auto& body = std::get<BytesBody>(response.body);
  EXPECT_EQ(body.data, bundle_.FileData(bundle_.FindFile("media.bin")->offset) + 10);
  EXPECT_EQ(body.owner, mapping_);
}

TEST_F(ContentServerRequests, MapsEachFolderFileOnceUntilReleased) {
  const std::string path = WwwPath("media.bin");
  bundle_.Clear();  // serve media.bin from the folder
  const ContentResponse first = Get("media.bin", "bytes=0-9");
  const ContentResponse second = Get("media.bin", "bytes=100-199");
  Get("media.bin", "bytes=0-999");  // the whole file is streamed, not mapped
  Get("img/my%20logo.png", "bytes=1-1");
  // One mapping for media.bin, shared by both of its partial ranges, and one for the logo. The
  // range 0-999 adds none.
  EXPECT_EQ(files_.mapCalls, 2);
  EXPECT_EQ(server_->MappedFileCount(), 2u);
  EXPECT_EQ(Body(second), Thousand().substr(100, 100));
  EXPECT_EQ(std::get<BytesBody>(first.body).owner, std::get<BytesBody>(second.body).owner);
  EXPECT_TRUE(IsMapped(path));

  server_->ReleaseMappedFiles();
  EXPECT_EQ(server_->MappedFileCount(), 0u);
  // A response still being sent keeps its mapping until it is done.
  EXPECT_EQ(Body(second), Thousand().substr(100, 100));
  EXPECT_TRUE(IsMapped(path));
}

// The browser's workers answer requests at once while the UI thread may release the mappings.
TEST_F(ContentServerTest, AnswersRangesFromManyThreadsAtOnceWhileMappingsAreReleased) {
  // Fewer files than requests, so the threads keep meeting on the same names while mappings are
  // made and released.
  constexpr int kFiles = 16;
  for (int i = 0; i < kFiles; ++i) app_.Write("www/many/" + std::to_string(i) + ".bin", Thousand());
  PosixFileSystem files;
  ContentServer server(files, bundle_, mapping_, app_.Slashed(), "www/", kOrigin.size());
  std::atomic<int> wrong = 0;
  std::atomic<bool> done = false;
  std::vector<std::jthread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&, t] {
      for (int n = 0; n < 300; ++n) {
        // Keeps the range inside the 1,000 bytes: first is at most 899, so first + 99 is at most
        // 998, and 206 is the one right answer.
        const int first = (t * 37 + n) % 900;
        const ContentResponse response = server.Handle(
            std::string(kOrigin) + "many/" + std::to_string((t + n) % kFiles) + ".bin",
            [first](std::string_view) -> std::optional<std::string> {
              return "bytes=" + std::to_string(first) + "-" + std::to_string(first + 99);
            });
        if (response.status != 206 || Body(response) != Thousand().substr(first, 100)) ++wrong;
      }
    });
  }
  std::jthread releaser([&] {
    while (!done) server.ReleaseMappedFiles();
  });
  // Destroying the jthreads joins them, so the requests finish while mappings are still being
  // released. Setting done earlier would end that overlap. It must still be set before the
  // releaser is destroyed, as its loop watches nothing else and the join would never return.
  workers.clear();
  done = true;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ContentServerRequests, UnmapsFolderFilesOnRelease) {
  const std::string path = WwwPath("img/my logo.png");
  // The response is dropped at the end of this statement, which leaves the server as the last
  // holder of the mapping. Keeping it in a variable would keep the file mapped after the release.
  Get("img/my%20logo.png", "bytes=1-2");
  EXPECT_TRUE(IsMapped(path));
  server_->ReleaseMappedFiles();
  EXPECT_FALSE(IsMapped(path));
}

TEST_F(ContentServerRequests, Answers500WhenAFolderFileCannotBeMapped) {
  // The bundle was mapped during setup, so the refusal affects only folder files from here on.
  files_.refuseMapping = true;
  // Two rounds, because a remembered failure would leave mapCalls at 1.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ContentResponse response = Get("media.bin?unbundled", "bytes=0-0");
    EXPECT_EQ(response.status, 206) << "bundle slices need no mapping of their own";
    const ContentResponse folder = Get("img/my%20logo.png", "bytes=0-0");
    EXPECT_EQ(folder.status, 500);
    EXPECT_EQ(folder.reason, "Internal Server Error");
    // The range was valid for the 3 bytes of the logo, so its headers were already filled in when
    // the mapping failed. Only the status and the body tell of the failure.
    EXPECT_EQ(Line(folder, 3), "Content-Range: bytes 0-0/3");
    EXPECT_EQ(Line(folder, 4), "Content-Length: 1");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(folder.body));
  }
  EXPECT_EQ(files_.mapCalls, 2) << "a failed mapping is tried again";
  EXPECT_EQ(server_->MappedFileCount(), 0u);
}

TEST_F(ContentServerRequests, OpenAndReadAnswerAsTheHeaderWouldWithoutText) {
  for (const char* name : {"media.bin", "img/my%20logo.png", "missing.bin"}) {
    SCOPED_TRACE(name);
    const std::string uri = std::string(kOrigin) + name;
    EXPECT_EQ(server_->Open(uri).HeaderBlock(), Get(name).HeaderBlock());
    EXPECT_EQ(Body(server_->Open(uri)), Body(Get(name)));
  }
  const struct {
    std::uint64_t first;
    std::uint64_t count;
    int status;
    const char* range;
  } cases[] = {
      {0, 10, 206, "bytes 0-9/1000"},
      {990, 10, 206, "bytes 990-999/1000"},
      {0, 1000, 206, "bytes 0-999/1000"},
      {990, 11, 416, nullptr},
      {1000, 1, 416, nullptr},
      {5, 0, 416, nullptr},
      {UINT64_MAX, 2, 416, nullptr},
  };
  // Absent from the bundle, so the table also runs against a folder file.
  app_.Write("www/loose.bin", Thousand());
  for (const char* name : {"media.bin", "loose.bin"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(c.first) + "+" +
                   std::to_string(c.count));
      const ContentResponse response = server_->Read(std::string(kOrigin) + name, c.first, c.count);
      EXPECT_EQ(response.status, c.status);
      if (c.range == nullptr) continue;
      EXPECT_EQ(Line(response, 3), std::string("Content-Range: ") + c.range);
      EXPECT_EQ(Body(response), Thousand().substr(c.first, c.count));
    }
  }
  EXPECT_EQ(server_->Read(std::string(kOrigin) + "missing.bin", 0, 1).status, 404);
}

// The block is built from the fields that are set, with no status given here. Bounds are
// inclusive, so bytes 1-2 make a length of 2.
TEST(ContentResponseHeaders, FollowTheFixedOrderWithOtherHeadersLast) {
  ContentResponse response;
  EXPECT_EQ(response.HeaderBlock(), "Cache-Control: no-store");
  response.contentType = "audio/ogg";
  response.contentRange = ContentRange{1, 2, 3};
  response.contentLength = 2;
  response.otherHeaders = {{"Access-Control-Allow-Origin", "*"}};
  EXPECT_EQ(response.HeaderBlock(),
            "Cache-Control: no-store\nContent-Type: audio/ogg\nAccept-Ranges: bytes\n"
            "Content-Range: bytes 1-2/3\nContent-Length: 2\nAccess-Control-Allow-Origin: *");
}

TEST_F(ContentServerRequests, AnswersARangeOnAFolderWith404) {
  std::filesystem::create_directory(app_.Path() / "www" / "folder.bin");
  const ContentResponse response = Get("folder.bin", "bytes=0-0");
  EXPECT_EQ(response.status, 404);
  // The name looks like a file's, so the folder has to be recognised on disk, and before a mapping
  // is tried.
  EXPECT_EQ(files_.mapCalls, 0);
}

TEST_F(ContentServerRequests, NeverReadsPastTheMappedLengthOfAFileThatGrew) {
  Get("folder.txt", "bytes=0-1");
  app_.Write("www/folder.txt", "from folder, now longer than when it was mapped");
  // The first request mapped 11 bytes and that mapping is reused. Bytes 20-29 exist in the longer
  // file but not in the mapping, hence 500 and not 416. Bytes 0-3 lie within the mapping and are
  // still served.
  const ContentResponse beyond = Get("folder.txt", "bytes=20-29");
  EXPECT_EQ(beyond.status, 500);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(beyond.body));
  const ContentResponse within = Get("folder.txt", "bytes=0-3");
  EXPECT_EQ(within.status, 206);
  EXPECT_EQ(Body(within), "from");
}

}  // namespace
}  // namespace arbora
