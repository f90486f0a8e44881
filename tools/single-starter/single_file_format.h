// The single-file app: the starter program, then the app folder as a gzip-compressed tar, then
// a trailer saying where the archive lies and which cache folder it unpacks to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arbora::pack {

inline constexpr std::string_view kSingleFileMagic = "ARBORA-SINGLE-1\n";
inline constexpr std::size_t kCacheNameSize = 64;
// The cache name ends with this many hex digits of the archive's SHA-256.
inline constexpr std::size_t kCacheNameDigestDigits = 16;
// Cache folder name (NUL-padded), archive offset and size (little-endian), magic.
inline constexpr std::size_t kTrailerSize = kCacheNameSize + 8 + 8 + kSingleFileMagic.size();

struct SingleFileTrailer {
  // "<app>-<content digest>": a new build unpacks beside the old one, never over it.
  std::string cacheName;
  std::uint64_t payloadOffset = 0;
  std::uint64_t payloadSize = 0;
};

// Throws std::invalid_argument for a cache name that is not a plain file name that fits.
std::string EncodeTrailer(const SingleFileTrailer& trailer);

// `bytes` are the last kTrailerSize bytes of a file of `fileSize` bytes. Throws
// std::runtime_error when they are no trailer or point outside the file.
SingleFileTrailer DecodeTrailer(std::string_view bytes, std::uint64_t fileSize);

}  // namespace arbora::pack
