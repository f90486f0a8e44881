// The frame the packer writes around each file, as the web process checks it before it names the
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

bool IsFrame(const std::string& head, const std::string& tail, std::uint64_t size) {
  return IsResourceFrame(std::as_bytes(std::span<const char, 8>(head.data(), 8)),
                         std::as_bytes(std::span<const char, 8>(tail.data(), 8)), size);
}

TEST(ResourceFrame, HeadIsTheLittleEndianSizeAndNoFlags) {
  EXPECT_EQ(Head(0x01020304), std::string("\x04\x03\x02\x01\0\0\0\0", 8));
}

TEST(ResourceFrame, IsFoundOnlyWhereTheWholeFrameIs) {
  const struct {
    const char* what;
    std::string head;
    std::string tail;
    std::uint64_t size;
    bool framed;
  } cases[] = {
      {"framed", Head(9), kTail, 9, true},
      {"an empty file", Head(0), kTail, 0, true},
      {"an older packer's gaps", std::string(8, '\0'), std::string(8, '\0'), 9, false},
      {"the head names another size", Head(10), kTail, 9, false},
      {"the head has flags", Head(9).replace(4, 1, "\x01"), kTail, 9, false},
      {"the tail's type differs", Head(9), kTail.substr(0, 7) + "u", 9, false},
      {"the tail's NULs differ", Head(9), "x" + kTail.substr(1), 9, false},
      {"a size no head can hold", Head(0), kTail, 0x100000000ull, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsFrame(c.head, c.tail, c.size), c.framed);
  }
}

}  // namespace
}  // namespace arbora
