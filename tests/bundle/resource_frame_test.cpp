// The frame the packer writes around each file, as the web process checks it before naming the
// file to WebKit's loader: a wrong yes would hand GLib a value of another type.
#include "arbora/bundle/resource_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace arbora {
namespace {

std::string Head(std::uint32_t size) {
  const auto head = ResourceFrameHead(size);
  return {head.data(), head.size()};
}

const std::string kTail(kResourceFrameTail.data(), kResourceFrameTail.size());

TEST(ResourceFrame, HeadIsTheLittleEndianSizeAndNoFlags) {
  EXPECT_EQ(Head(0x01020304), std::string("\x04\x03\x02\x01\0\0\0\0", 8));
}

TEST(ResourceFrame, IsFoundOnlyWhereTheWholeFrameIs) {
  const std::string data = "PNG bytes";
  const struct {
    const char* what;
    std::string file;
    std::uint64_t offset;
    std::uint64_t size;
    bool framed;
  } cases[] = {
      {"framed", std::string(8, 'x') + Head(9) + data + kTail + "next", 16, 9, true},
      {"framed at the first possible offset", Head(9) + data + kTail, 8, 9, true},
      {"an empty file", Head(0) + kTail, 8, 0, true},
      {"an older packer's gaps", std::string(16, '\0') + data + std::string(8, '\0'), 16, 9, false},
      {"the head names another size", std::string(8, 'x') + Head(10) + data + kTail, 16, 9, false},
      {"the head has flags", std::string(8, 'x') + Head(9).replace(4, 1, "\x01") + data + kTail, 16,
       9, false},
      {"the tail cut by the file's end", std::string(8, 'x') + Head(9) + data + kTail.substr(0, 7),
       16, 9, false},
      {"the tail's type differs", std::string(8, 'x') + Head(9) + data + kTail.substr(0, 7) + "u",
       16, 9, false},
      {"not 8-aligned", std::string(4, 'x') + Head(9) + data + kTail, 12, 9, false},
      {"no room for the head", data + kTail, 0, 9, false},
      {"past the file's end", Head(9) + data + kTail, 8, 100, false},
      {"the offset past the file's end", Head(9) + data + kTail, 64, 1, false},
      {"a size no head can hold", Head(0) + data + kTail, 8, 0x100000000ull, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = std::as_bytes(std::span<const char>(c.file.data(), c.file.size()));
    EXPECT_EQ(HasResourceFrame(bytes, c.offset, c.size), c.framed);
  }
}

}  // namespace
}  // namespace arbora
