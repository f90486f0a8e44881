// The single byte range of a `Range` request header.
#pragma once

#include <cstdint>
#include <string_view>

namespace arbora {

struct ByteRange {
  bool satisfiable = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; first <= last < total when satisfiable
};

// `value` is the trimmed header text. Only the first range of a list is served; positions
// at or past `total` are refused rather than clamped. Never fails.
ByteRange ParseByteRange(std::string_view value, std::uint64_t total);

// Removes space, tab, line feed, vertical tab, form feed and carriage return from both ends.
std::string_view TrimHeaderValue(std::string_view value);

}  // namespace arbora
