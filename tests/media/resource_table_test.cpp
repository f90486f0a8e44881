// Files' bytes as a GResource, read back through GLib's global lookup as WebKit's resource: loader
// reads them: real files, ranges around page boundaries, the mapped and the copied case, a whole
// bundle of framed files behind one table.
#include "resource_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arbora/bundle/resource_frame.h"
#include "arbora/posix/posix_handles.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

using BytesPtr = GOwned<GBytes, g_bytes_unref>;

// The first term repeats every 256 bytes, so the second shifts it by one every 512. With pages of
// 4096 bytes, byte 0 is 0 and byte 4096 is 8: data taken from the wrong page does not compare
// equal.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + (i >> 9)) & 0xFF);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Null when no registered resource has the name. Otherwise the caller owns a reference of its own,
// which can outlive the registration.
BytesPtr Lookup(const std::string& name) {
  return BytesPtr(g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

// Built from pointer and size, as the contents hold zero bytes. `bytes` must not be null, so the
// tests assert that first.
std::string Text(const BytesPtr& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data, size};
}

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

struct Range {
  const char* what;
  std::size_t fileSize;
  std::size_t offset;
  std::size_t size;
};

// All offsets here are multiples of 8. With pages of 4096 bytes, the range "to the end, inside the
// last page" starts at 4104 and has 8284 bytes, which ends at 12388, the size of the file.
TEST(ResourceTableTest, MapsRangesOfRealFilesAndLeavesThemUnchanged) {
  const Range ranges[] = {
      {"a whole small file", 1000, 0, 1000},
      {"a whole file of whole pages", 2 * kPage, 0, 2 * kPage},
      {"from byte 8, the value's head in the file's first page", 3 * kPage, 8, 500},
      {"ending at a page's end inside the file", 3 * kPage, kPage - 8, 8},
      {"from a page's start inside the file", 3 * kPage + 100, kPage, kPage},
      {"just past a page's start", 3 * kPage + 100, kPage + 8, kPage},
      {"to the end, inside the last page", 3 * kPage + 100, kPage + 8, 2 * kPage + 92},
      {"to the end, the tail past the last page", 3 * kPage, 8, 3 * kPage - 8},
      {"the last 8 bytes, from a page's start", 2 * kPage + 8, 2 * kPage, 8},
  };
  const fakes::TempFolder folder;
  int index = 0;
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.what);
    const std::string content = Pattern(range.fileSize);
    const std::string path = folder.Write("f" + std::to_string(index) + ".bin", content);
    // The index goes up here, after the file name has used it, so each range has its own file and
    // its own resource name.
    const std::string name = "/arbora-test/" + std::to_string(index++) + "/image.png";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Declared outside the block below so that the bytes are still held after the table is gone.
    BytesPtr looked;
    {
      const auto table = ResourceTable::MapFile(name, fd.get(), range.offset, range.size);
      ASSERT_NE(table, nullptr);
      looked = Lookup(name);
      ASSERT_NE(looked, nullptr);
    }
    // In place: where the file's bytes lie in their page, not in a copy GLib made.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_bytes_get_data(looked.get(), nullptr)) % kPage,
              range.offset % kPage);
    // The loader's bytes outlive the registration.
    EXPECT_EQ(Lookup(name), nullptr);
    // Read only now, after the table's destruction, to show that the contents stay readable and
    // not just the pointer.
    EXPECT_EQ(Text(looked), content.substr(range.offset, range.size));
    // Gives up the test's last reference to the bytes before the file is compared with what was
    // written to it.
    looked.reset();
    EXPECT_EQ(ReadFile(path), content);
  }
}

// Files in their frames, as the packer lays out a bundle: many, so that the table's buckets
// matter, of sizes around page boundaries.
struct FramedFile {
  // `offset` is where the content itself starts in the bundle, just after its frame's head.
  std::string content;
  std::uint64_t offset = 0;
};

// Appends to `files` in bundle order and returns the bundle's bytes. Each file is laid out as
// padding, head, content and tail.
std::string Framed(std::vector<FramedFile>& files, std::size_t count) {
  std::string bundle(28, 'h');
  for (std::size_t i = 0; i < count; ++i) {
    // Every third file has between kPage - 8 and kPage + 8 bytes, the others 1 to 900. With pages
    // of 4096 bytes, file 0 has 4088 bytes, file 1 has 38 and file 3 has 4091.
    const std::size_t size = i % 3 == 0 ? kPage - 8 + i % 17 : 1 + i * 37 % 900;
    // Pads to a multiple of 8: the first 28 bytes leave a remainder of 4, so 4 zeros follow and
    // the first head starts at 32. The outer remainder makes the padding 0 instead of 8 when the
    // size already fits.
    bundle.append((8 - bundle.size() % 8) % 8, '\0');
    const auto head = ResourceFrameHead(static_cast<std::uint32_t>(size));
    bundle.append(head.data(), head.size());
    // Content i starts at position i of the pattern, so neighbours differ and a lookup that
    // returns another file's bytes shows up. The size is taken after the head was added and before
    // the content is.
    files.push_back({Pattern(size + i).substr(i), bundle.size()});
    bundle += files.back().content;
    bundle.append(kResourceFrameTail.data(), kResourceFrameTail.size());
  }
  return bundle;
}

TEST(ResourceTableTest, MapsAWholeBundleOfFramedFilesBehindOneTable) {
  const fakes::TempFolder folder;
  std::vector<FramedFile> files;
  const std::string bundle = Framed(files, 300);
  const std::string path = folder.Write("assets.dat", bundle);
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<ResourceTable::FramedEntry> entries;
  // Entry i belongs to file i, which the loops below rely on; the entries to be left out therefore
  // come after these.
  for (std::size_t i = 0; i < files.size(); ++i) {
    entries.push_back({"/arbora-test/framed/" + std::to_string(i) + "/image.png", files[i].offset,
                       files[i].content.size()});
  }
  // Not where a frame can be: not aligned, no room for the head, the tail past the file's end.
  entries.push_back({"/arbora-test/framed/odd/image.png", files[0].offset + 4, 8});
  entries.push_back({"/arbora-test/framed/start/image.png", 0, 8});
  entries.push_back({"/arbora-test/framed/end/image.png", bundle.size() - 8, 8});

  // Outlives the table, to be read again after the names are gone.
  BytesPtr first;
  {
    const auto table = ResourceTable::MapFramedFile(fd.get(), entries);
    ASSERT_NE(table, nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      const BytesPtr looked = Lookup(entries[i].name);
      ASSERT_NE(looked, nullptr);
      EXPECT_TRUE(table->Holds(entries[i].name));
      EXPECT_EQ(Text(looked), files[i].content);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_bytes_get_data(looked.get(), nullptr)) % kPage,
                files[i].offset % kPage);
    }
    // Entries that cannot be framed are left out one by one: the table is still made, and both
    // Holds and the global lookup miss them.
    for (std::size_t i = files.size(); i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      EXPECT_FALSE(table->Holds(entries[i].name));
      EXPECT_EQ(Lookup(entries[i].name), nullptr);
    }
    // A name that was in no entry: the files are numbered 0 to 299.
    EXPECT_FALSE(table->Holds("/arbora-test/framed/300/image.png"));
    first = Lookup(entries[0].name);
  }
  EXPECT_EQ(Lookup(entries[0].name), nullptr);
  EXPECT_EQ(Text(first), files[0].content);
  first.reset();
  EXPECT_EQ(ReadFile(path), bundle);
}

TEST(ResourceTableTest, CopiesBytesThatCannotBeMappedInPlace) {
  const fakes::TempFolder folder;
  const std::string content = Pattern(3 * kPage);
  const std::string path = folder.Write("bundle.dat", content);
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Offset 4 is inside the file but not a multiple of 8, and so cannot be served in place.
  EXPECT_EQ(ResourceTable::MapFile("/arbora-test/odd/image.png", fd.get(), 4, 100), nullptr);

  // The same unaligned start, now with a whole page of bytes, so the piece crosses a page boundary
  // of the file.
  const std::string copied = content.substr(4, kPage);
  const auto table =
      ResourceTable::CopyBytes("/arbora-test/odd/image.png",
                               std::as_bytes(std::span<const char>(copied.data(), copied.size())));
  ASSERT_NE(table, nullptr);
  const BytesPtr looked = Lookup("/arbora-test/odd/image.png");
  ASSERT_NE(looked, nullptr);
  EXPECT_EQ(Text(looked), copied);
}

TEST(ResourceTableTest, RefusesRangesItCannotHold) {
  const fakes::TempFolder folder;
  const std::string path = folder.Write("small.bin", Pattern(100));
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The file has 100 bytes: 8 + 93 is 101, one too many, and 104 starts beyond the end. The
  // offsets are multiples of 8, so alignment is not what gets them refused.
  const struct {
    const char* what;
    std::uint64_t offset;
    std::uint64_t size;
  } refused[] = {
      {"empty", 0, 0},
      {"past the end", 8, 93},
      {"starting past the end", 104, 1},
  };
  for (const auto& range : refused) {
    SCOPED_TRACE(range.what);
    EXPECT_EQ(ResourceTable::MapFile("/arbora-test/refused/image.png", fd.get(), range.offset,
                                     range.size),
              nullptr);
  }
  // The range is the whole file and would do by itself; the name, one character longer than a
  // page, is the reason for the refusal.
  EXPECT_EQ(ResourceTable::MapFile("/" + std::string(kPage, 'n'), fd.get(), 0, 100), nullptr);
  // A FIFO has no pages to map, and a read of it could wait for ever.
  const std::string fifo = (folder.Path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK the open itself would wait for a writer, and the test has none.
  const UniqueFd fifoFd(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  EXPECT_EQ(ResourceTable::MapFile("/arbora-test/refused/image.png", fifoFd.get(), 0, 8), nullptr);
  EXPECT_EQ(ResourceTable::CopyBytes("/arbora-test/refused/image.png", {}), nullptr);
}

}  // namespace
}  // namespace arbora
