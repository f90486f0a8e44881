/*
 * Builds the head of a file's frame and recognises a frame by comparing its bytes with the
 * expected ones.
 */
#include "arbora/bundle/resource_frame.h"

#include <cstring>
#include <limits>

namespace arbora {

std::array<char, kResourceFrameHeadSize> ResourceFrameHead(std::uint32_t size) {
  std::array<char, kResourceFrameHeadSize> head{};
  // Size 0x1234 gives 34 12 00 00; the last four bytes stay zero as the flags.
  for (std::size_t i = 0; i < 4; ++i) head[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return head;
}

bool IsResourceFrame(std::span<const std::byte, kResourceFrameHeadSize> head,
                     std::span<const std::byte, kResourceFrameTail.size()> tail,
                     std::uint64_t size) {
  // Otherwise the cast would wrap, and 4 GiB + 5 would pass for 5.
  if (size > std::numeric_limits<std::uint32_t>::max()) return false;
  const auto expected = ResourceFrameHead(static_cast<std::uint32_t>(size));
  return std::memcmp(head.data(), expected.data(), expected.size()) == 0 &&
         std::memcmp(tail.data(), kResourceFrameTail.data(), kResourceFrameTail.size()) == 0;
}

}  // namespace arbora
