#include "arbora/content/content_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arbora/posix/posix_file_system.h"
#include "fakes/temp_folder.h"
#include "media/media_files.h"

namespace arbora {
namespace {

constexpr const char* kOrigin = "arbora://app/";

// An app folder with a bundle and a www folder. "both.bin" is in both places with different
// bytes; a file outside www must never be reachable.
class ContentReaderTest : public ::testing::Test {
 protected:
  ContentReaderTest() {
    folder_.Write("www/assets.dat",
                  media_test::BundleBytes({{"media/bundled.bin", "BUNDLE-0123456789"},
                                           {"both.bin", "from the bundle"}}));
    folder_.Write("www/media/loose.bin", "LOOSE-abcdefghijklmnopqrstuvwxyz");
    folder_.Write("www/both.bin", "from the folder");
    folder_.Write("secret.txt", "not content");
  }

  std::shared_ptr<const AppContent> Content() {
    return AppContent::Open(std::make_shared<PosixFileSystem>(), kOrigin, folder_.Slashed(),
                            [this](const std::string& path, const std::string& problem) {
                              problems_.push_back(path + ": " + problem);
                            });
  }

  // The whole resource read in pieces of `piece` bytes, or the open result's name on failure.
  std::string ReadAll(const std::string& uri, std::size_t piece) {
    ContentReader reader(Content(), uri);
    if (reader.Open() != ContentReader::OpenResult::Opened) return "<not opened>";
    std::string text;
    std::vector<std::byte> buffer(piece);
    for (std::uint64_t offset = 0;;) {
      const auto count = reader.Read(offset, buffer);
      if (!count) return "<read failed>";
      if (*count == 0) break;
      text.append(reinterpret_cast<const char*>(buffer.data()), *count);
      offset += *count;
    }
    EXPECT_EQ(text.size(), reader.Size());
    return text;
  }

  fakes::TempFolder folder_;
  std::vector<std::string> problems_;
};

TEST_F(ContentReaderTest, ReadsWhatTheResourceHandlerWouldServe) {
  struct Case {
    const char* uri;
    std::size_t piece;
    const char* expected;
  };
  const Case cases[] = {
      {"arbora://app/media/bundled.bin", 5, "BUNDLE-0123456789"},
      {"arbora://app/media/bundled.bin", 4096, "BUNDLE-0123456789"},
      // Pieces of a folder file come from its mapping; one piece covering the whole file comes
      // back as the file itself.
      {"arbora://app/media/loose.bin", 7, "LOOSE-abcdefghijklmnopqrstuvwxyz"},
      {"arbora://app/media/loose.bin", 4096, "LOOSE-abcdefghijklmnopqrstuvwxyz"},
      {"arbora://app/both.bin", 3, "from the bundle"},
      {"arbora://app/media/lo%6Fse.bin", 64, "LOOSE-abcdefghijklmnopqrstuvwxyz"},
      // No request carries a fragment, so it names the same file.
      {"arbora://app/media/loose.bin#t=10", 64, "LOOSE-abcdefghijklmnopqrstuvwxyz"},
      // A query is a parameter, as a web server reads it.
      {"arbora://app/media/loose.bin?v=2", 64, "LOOSE-abcdefghijklmnopqrstuvwxyz"},
      {"arbora://app/media/bundled.bin?v=2#t=1", 64, "BUNDLE-0123456789"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.uri, c.piece), c.expected) << c.uri << " in pieces of " << c.piece;
  }
}

TEST_F(ContentReaderTest, FindsNothingOutsideTheContentFolderOrUnderAnotherName) {
  for (const char* uri : {"arbora://app/missing.wav", "arbora://app/..%2Fsecret.txt",
                          "arbora://app/media/loose.bin%3Fv=2", "arbora://app/MEDIA/bundled.bin"}) {
    ContentReader reader(Content(), uri);
    EXPECT_EQ(reader.Open(), ContentReader::OpenResult::NotFound) << uri;
  }
}

TEST_F(ContentReaderTest, ReadsNothingAtOrPastTheEnd) {
  ContentReader reader(Content(), "arbora://app/media/loose.bin");
  ASSERT_EQ(reader.Open(), ContentReader::OpenResult::Opened);
  std::vector<std::byte> buffer(16);
  EXPECT_EQ(reader.Read(reader.Size(), buffer), 0u);
  EXPECT_EQ(reader.Read(reader.Size() + 100, buffer), 0u);
  // The last piece is cut at the end.
  EXPECT_EQ(reader.Read(reader.Size() - 3, buffer), 3u);
  EXPECT_EQ(static_cast<char>(buffer[2]), 'z');
}

TEST_F(ContentReaderTest, EndsWhereAFileShrankAfterItWasMeasured) {
  ContentReader reader(Content(), "arbora://app/media/loose.bin");
  ASSERT_EQ(reader.Open(), ContentReader::OpenResult::Opened);
  std::filesystem::resize_file(folder_.Path() / "www/media/loose.bin", 4);
  std::vector<std::byte> buffer(8);
  EXPECT_EQ(reader.Read(10, buffer), 0u);
}

// A bundle the content cannot use is told once, with its path and what is wrong, and the
// folder still serves.
TEST_F(ContentReaderTest, ToldOfABundleItCannotUseAndServesTheFolder) {
  struct Case {
    const char* name;
    const char* bundle;
    const char* problem;
  };
  for (const Case& c : {Case{"defective", "arbd-but-not-a-bundle", "unsupported version"},
                        Case{"empty", "", "cannot be mapped"}}) {
    SCOPED_TRACE(c.name);
    problems_.clear();
    folder_.Write("www/assets.dat", c.bundle);
    EXPECT_EQ(ReadAll("arbora://app/both.bin", 64), "from the folder");
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0].rfind(folder_.Slashed() + "www/assets.dat: ", 0), 0u) << problems_[0];
    EXPECT_NE(problems_[0].find(c.problem), std::string::npos) << problems_[0];
  }
}

TEST_F(ContentReaderTest, ToldNothingOfAGoodBundleOrNone) {
  EXPECT_EQ(ReadAll("arbora://app/both.bin", 64), "from the bundle");
  std::filesystem::remove(folder_.Path() / "www/assets.dat");
  EXPECT_EQ(ReadAll("arbora://app/both.bin", 64), "from the folder");
  EXPECT_TRUE(problems_.empty());
}

}  // namespace
}  // namespace arbora
