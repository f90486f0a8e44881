// The bundle's images behind one table, checked and made on a thread of its own, over bundles the
// real packer wrote: each framed image named and read back in place through GLib's lookup, as
// WebKit's resource: loader reads it; an image whose frame was damaged, and every image of an older
// packer's bundle, left out (the caller then maps the image alone).
#include "bundle_image_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "arbora/posix/posix_file_system.h"
#include "fakes/temp_folder.h"
#include "media_files.h"
#include "pack/packer.h"

namespace arbora {
namespace {

using BytesPtr = GOwned<GBytes, g_bytes_unref>;

const std::string kOrigin = "arbora://app/";
const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

std::string Pattern(std::size_t size, int seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return text;
}

class BundleImageTableTest : public ::testing::Test {
 protected:
  BundleImageTableTest()
      : files_{{"a.png", Pattern(5000, 1)},
               {"art/b.jpg", Pattern(3 * kPage, 2)},
               {"c.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
               {"notes.txt", Pattern(100, 3)}} {}

  std::string Bundle() const { return (folder_.Path() / "www" / "assets.dat").string(); }

  // The files packed by the packer into www/assets.dat.
  void Pack() {
    std::vector<pack::PackInput> inputs;
    for (const auto& [name, content] : files_) {
      inputs.push_back({name, folder_.Write("source/" + name, content), content.size()});
    }
    folder_.Write("www/.keep", "");
    pack::WriteBundle(inputs, Bundle(), [](const pack::PackProgress&) {});
  }

  std::shared_ptr<const AppContent> Open() const {
    return AppContent::Open(std::make_shared<PosixFileSystem>(), kOrigin, folder_.Slashed(),
                            [](const std::string&, const std::string&) {});
  }

  static std::uint64_t OffsetOf(const AppContent& content, const std::string& name) {
    return content.Bundle().BlobOffset() + content.Bundle().FindFile(name)->offset;
  }

  // Overwrites one byte of the bundle at `at`.
  void Damage(std::uint64_t at) const {
    std::fstream file(Bundle(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.put('!');
  }

  std::vector<std::string> FramedNames(const AppContent& content) const {
    const UniqueFd fd(::open(Bundle().c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> names;
    for (const auto& entry : BundleImageTable::FramedImages(content, fd.get(), {})) {
      names.push_back(entry.name);
    }
    return names;
  }

  fakes::TempFolder folder_;
  std::map<std::string, std::string> files_;
};

TEST_F(BundleImageTableTest, NamesEachFramedImageAndReadsItBackInPlace) {
  Pack();
  const auto content = Open();
  BundleImageTable table(content, Bundle());
  EXPECT_FALSE(table.PathOf(OffsetOf(*content, "a.png"), "png")) << "nothing before Start";
  table.Start();
  const std::uint64_t a = OffsetOf(*content, "a.png");
  std::optional<std::string> path;
  for (int tries = 0; tries < 1000 && !path; ++tries) {
    path = table.PathOf(a, "png");
    if (!path) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(path);
  for (const auto& [name, suffix] : std::map<std::string, std::string>{
           {"a.png", "png"}, {"art/b.jpg", "jpg"}, {"c.svg", "svg"}}) {
    SCOPED_TRACE(name);
    const std::uint64_t offset = OffsetOf(*content, name);
    const auto named = table.PathOf(offset, suffix);
    ASSERT_TRUE(named);
    const BytesPtr looked(
        g_resources_lookup_data(named->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    ASSERT_NE(looked, nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(looked.get(), &size));
    EXPECT_EQ(std::string(data, size), files_[name]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % kPage, offset % kPage);
  }
  // Not an image; an image asked under another type's suffix.
  EXPECT_FALSE(table.PathOf(OffsetOf(*content, "notes.txt"), "png"));
  EXPECT_FALSE(table.PathOf(a, "jpg"));
}

TEST_F(BundleImageTableTest, LeavesOutImagesWithoutTheirFrame) {
  Pack();
  const auto packed = Open();
  const std::uint64_t a = OffsetOf(*packed, "a.png");
  const std::uint64_t b = OffsetOf(*packed, "art/b.jpg");
  const std::uint64_t c = OffsetOf(*packed, "c.svg");
  EXPECT_EQ(FramedNames(*packed),
            (std::vector<std::string>{"/arbora-bundle/" + std::to_string(a) + "/image.png",
                                      "/arbora-bundle/" + std::to_string(b) + "/image.jpg",
                                      "/arbora-bundle/" + std::to_string(c) + "/image.svg"}));
  // The last byte of one tail's type, the size in another's head.
  Damage(b + files_["art/b.jpg"].size() + 7);
  Damage(c - 8);
  EXPECT_EQ(FramedNames(*Open()),
            std::vector<std::string>{"/arbora-bundle/" + std::to_string(a) + "/image.png"});

  folder_.Write("www/assets.dat",
                media_test::BundleBytes({{"a.png", files_["a.png"]}, {"c.svg", files_["c.svg"]}}));
  EXPECT_TRUE(FramedNames(*Open()).empty());
}

}  // namespace
}  // namespace arbora
