// The frame the packer writes around each file of a bundle: the serialized value a GResource
// keeps a file as (a variant holding "(uuay)": the size, no flags, the bytes and a closing NUL),
// split so that the file's bytes stay where they are. The head lies in the gap before the file
// and the tail right after it; readers of the bundle never see either, as the directory names
// every file's offset and size. With it the web process hands a bundle's files to WebKit's
// resource: loader in place, through one table over the whole mapped bundle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace arbora {

inline constexpr std::size_t kResourceFrameHeadSize = 8;
// The array's closing NUL, the variant's NUL, then the variant's type.
inline constexpr std::array<char, 8> kResourceFrameTail = {'\0', '\0', '(', 'u',
                                                           'u',  'a',  'y', ')'};
// GVariant reads the value in place only from an 8-aligned start.
inline constexpr std::uint64_t kResourceFrameAlignment = 8;

// The head of a file of `size` bytes: its size and the flags (none), little-endian.
std::array<char, kResourceFrameHeadSize> ResourceFrameHead(std::uint32_t size);

// Whether `head` and `tail`, read from around a file of `size` bytes, are its frame: a bundle of
// an older packer has none, and a file of 4 GiB or more cannot have one.
bool IsResourceFrame(std::span<const std::byte, kResourceFrameHeadSize> head,
                     std::span<const std::byte, kResourceFrameTail.size()> tail,
                     std::uint64_t size);

}  // namespace arbora
