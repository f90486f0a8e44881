/*
 * Converts a trailer to and from its fixed 96 bytes: name at 0, offset at 64, size at 72, magic at
 * 80. Both directions apply PlainName, so a name that cannot be encoded is refused on reading too.
 */
#include "single-starter/single_file_format.h"

#include <stdexcept>

namespace arbora::pack {
namespace {

void PutU64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xffu);
}

std::uint64_t GetU64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    // Where char is signed, a byte of 0x80 or more would otherwise set all the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

bool PlainName(std::string_view name) {
  // Staying below 64 leaves room for the NUL that ends the name in its field.
  if (name.empty() || name.size() >= kCacheNameSize || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string EncodeTrailer(const SingleFileTrailer& trailer) {
  if (!PlainName(trailer.cacheName)) {
    throw std::invalid_argument("\"" + trailer.cacheName + "\" cannot name a cache folder");
  }
  std::string out = trailer.cacheName;
  out.resize(kCacheNameSize, '\0');
  PutU64(out, trailer.payloadOffset);
  PutU64(out, trailer.payloadSize);
  out += kSingleFileMagic;
  return out;
}

SingleFileTrailer DecodeTrailer(std::string_view bytes, std::uint64_t fileSize) {
  if (bytes.size() != kTrailerSize || !bytes.ends_with(kSingleFileMagic)) {
    throw std::runtime_error("no app is appended to this program");
  }
  const std::string_view field = bytes.substr(0, kCacheNameSize);
  SingleFileTrailer trailer{std::string(field.substr(0, field.find('\0'))),
                            GetU64(bytes.substr(kCacheNameSize)),
                            GetU64(bytes.substr(kCacheNameSize + 8))};
  const std::uint64_t end = fileSize - kTrailerSize;
  // For a file shorter than the trailer `end` has wrapped, and the size test refuses it. With 1096
  // bytes `end` is 1000, so an archive at 400 must be exactly 600 long.
  if (!PlainName(trailer.cacheName) || fileSize < kTrailerSize || trailer.payloadOffset > end ||
      trailer.payloadSize != end - trailer.payloadOffset) {
    throw std::runtime_error("the app appended to this program is damaged");
  }
  return trailer;
}

}  // namespace arbora::pack
