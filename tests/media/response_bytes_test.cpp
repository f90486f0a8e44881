// The bytes the web process hands to the page for a fetch of an app file, read from what the
// content server answered: real bundles, folder files and mappings.
#include "response_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arbora/content/app_content.h"
#include "arbora/posix/posix_file_system.h"
#include "fakes/temp_folder.h"
#include "media_files.h"

namespace arbora {
namespace {

constexpr const char* kOrigin = "arbora://app/";

// Large enough that a copy covers whole pages of the bundle's mapping, which are given back.
std::string Pattern(std::size_t size, int seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>((i * 31 + seed + (i >> 8)) & 0xFF);
  return text;
}

class ResponseBytesTest : public ::testing::Test {
 protected:
  ResponseBytesTest()
      : packed_(Pattern(300000, 1)),
        large_(Pattern((std::size_t{20} << 20) + 5, 3)),
        loose_(Pattern(200000, 2)) {
    folder_.Write("www/assets.dat",
                  media_test::BundleBytes({{"packed.bin", packed_}, {"large.bin", large_}}));
    folder_.Write("www/loose.bin", loose_);
    content_ = AppContent::Open(std::make_shared<PosixFileSystem>(), kOrigin, folder_.Slashed(),
                                [](const std::string&, const std::string&) {});
  }

  // What the page would be handed for `name`, with an optional Range header.
  std::optional<ResponseBytes> Answer(const std::string& name,
                                      std::optional<std::string> range = std::nullopt) {
    const std::unique_ptr<ContentServer> server = content_->NewServer();
    const ContentResponse response = server->Handle(
        kOrigin + name,
        [&range](std::string_view header) { return header == "Range" ? range : std::nullopt; });
    return ResponseBytes::From(response.body, response.contentLength.value_or(0),
                               content_->MappedBundle());
  }

  // Everything from `offset` on, read in pieces of `piece` bytes.
  static std::string ReadFrom(const ResponseBytes& bytes, std::uint64_t offset, std::size_t piece) {
    std::string text;
    std::vector<std::byte> buffer(piece);
    for (;;) {
      const std::optional<std::size_t> got = bytes.CopyTo(offset, buffer);
      EXPECT_TRUE(got.has_value());
      if (!got || *got == 0) return text;
      text.append(reinterpret_cast<const char*>(buffer.data()), *got);
      offset += *got;
    }
  }

  fakes::TempFolder folder_;
  std::string packed_;
  // More than one slice of the copy that gives the bundle's pages back.
  std::string large_;
  std::string loose_;
  std::shared_ptr<const AppContent> content_;
};

TEST_F(ResponseBytesTest, WholeFilesAndRangesFromBothSourcesInAnyPieces) {
  struct Case {
    const char* name;
    std::optional<std::string> range;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"packed.bin", std::nullopt, packed_},
      {"loose.bin", std::nullopt, loose_},
      {"packed.bin", "bytes=4090-250000", packed_.substr(4090, 245911)},
      {"large.bin", std::nullopt, large_},
      {"large.bin", "bytes=3-", large_.substr(3)},
      {"loose.bin", "bytes=-5000", loose_.substr(195000)},
      {"loose.bin", "bytes=0-", loose_},
      {"missing.bin", std::nullopt, "File not found"},
      {"loose.bin", "bytes=5-3", ""},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1000}, std::size_t{1} << 20, std::size_t{32} << 20}) {
      const std::optional<ResponseBytes> bytes = Answer(c.name, c.range);
      ASSERT_TRUE(bytes) << c.name;
      EXPECT_EQ(bytes->Size(), c.expected.size()) << c.name;
      EXPECT_EQ(ReadFrom(*bytes, 0, piece), c.expected) << c.name << " in pieces of " << piece;
      // Pages of the bundle given back after the first read come back from the file.
      EXPECT_EQ(ReadFrom(*bytes, 0, piece), c.expected) << c.name << ", read again";
    }
  }
}

TEST_F(ResponseBytesTest, AFolderFileReplacedOrShortenedSinceItWasAnsweredIsNotPassedOff) {
  std::vector<std::byte> buffer(65536);
  const std::optional<ResponseBytes> replaced = Answer("loose.bin");
  ASSERT_TRUE(replaced);
  // Replaced by a new file under the same name: its bytes are never handed out as the old one's.
  folder_.Write("www/loose.bin.new", "new bytes");
  std::filesystem::rename(folder_.Path() / "www/loose.bin.new", folder_.Path() / "www/loose.bin");
  EXPECT_FALSE(replaced->CopyTo(0, buffer));

  const std::optional<ResponseBytes> cut = Answer("loose.bin");
  ASSERT_TRUE(cut);
  std::filesystem::resize_file(folder_.Path() / "www/loose.bin", 4);
  EXPECT_EQ(cut->Size(), 9U);
  EXPECT_EQ(cut->CopyTo(0, buffer), std::optional<std::size_t>(4));
}

TEST_F(ResponseBytesTest, NoDescriptorOutlivesACall) {
  const auto open = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open();
  std::vector<ResponseBytes> answers;
  std::vector<std::byte> buffer(1000);
  for (int i = 0; i < 50; ++i) {
    std::optional<ResponseBytes> bytes = Answer("loose.bin");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->CopyTo(1000, buffer), std::optional<std::size_t>(1000));
    answers.push_back(std::move(*bytes));
  }
  EXPECT_EQ(open(), before);
}

TEST_F(ResponseBytesTest, AFolderFileThatCannotBeOpenedGivesNoBytes) {
  const std::unique_ptr<ContentServer> server = content_->NewServer();
  const ContentResponse response = server->Open(std::string(kOrigin) + "loose.bin");
  std::filesystem::remove(folder_.Path() / "www/loose.bin");
  EXPECT_FALSE(ResponseBytes::From(response.body, 10, content_->MappedBundle()));
}

}  // namespace
}  // namespace arbora
