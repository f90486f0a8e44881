#include "arbora/bundle/resource_frame.h"

#include <cstring>
#include <limits>

namespace arbora {

std::array<char, kResourceFrameHeadSize> ResourceFrameHead(std::uint32_t size) {
  std::array<char, kResourceFrameHeadSize> head{};
  for (std::size_t i = 0; i < 4; ++i) head[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return head;
}

bool HasResourceFrame(std::span<const std::byte> file, std::uint64_t offset, std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max() || offset % kResourceFrameAlignment != 0 ||
      offset < kResourceFrameHeadSize || offset > file.size() ||
      file.size() - offset < size + kResourceFrameTail.size()) {
    return false;
  }
  const auto head = ResourceFrameHead(static_cast<std::uint32_t>(size));
  return std::memcmp(file.data() + offset - head.size(), head.data(), head.size()) == 0 &&
         std::memcmp(file.data() + offset + size, kResourceFrameTail.data(),
                     kResourceFrameTail.size()) == 0;
}

}  // namespace arbora
