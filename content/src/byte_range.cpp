#include "arbora/content/byte_range.h"

#include <cstdint>
#include <optional>

namespace arbora {
namespace {

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Like a base-10 conversion into a signed 64-bit integer: leading whitespace, an optional
// sign, then digits up to the first non-digit. Out of range or no digit gives nullopt.
// Sixty-four bits rather than the classic 32, so that media past 2 GiB can be sought.
std::optional<std::int64_t> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && kWhitespace.find(text[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  constexpr std::uint64_t kLimit = std::uint64_t{INT64_MAX} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    anyDigit = true;
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!anyDigit) return std::nullopt;
  if (negative) return magnitude == kLimit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  if (magnitude > std::uint64_t{INT64_MAX}) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// A negative number, seen as unsigned 64-bit, is larger than any length.
std::uint64_t AsUnsigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }

}  // namespace

std::string_view TrimHeaderValue(std::string_view value) {
  const auto begin = value.find_first_not_of(kWhitespace);
  if (begin == std::string_view::npos) return {};
  const auto end = value.find_last_not_of(kWhitespace);
  return value.substr(begin, end - begin + 1);
}

ByteRange ParseByteRange(std::string_view value, std::uint64_t total) {
  constexpr std::string_view kPrefix = "bytes=";
  if (total == 0 || !value.starts_with(kPrefix)) return {};
  const std::string_view rest = value.substr(kPrefix.size());
  const auto dash = rest.find('-');
  if (rest.empty() || dash == std::string_view::npos) return {};

  if (dash == rest.size() - 1) {
    const auto first = ParseNumber(rest.substr(0, dash));
    if (!first || AsUnsigned(*first) >= total) return {};
    return {true, AsUnsigned(*first), total - 1};
  }
  if (dash == 0) {
    const auto suffix = ParseNumber(rest.substr(1));
    // An empty suffix would give first = total, a range that ends before it starts.
    if (!suffix || *suffix == 0 || AsUnsigned(*suffix) > total) return {};
    return {true, total - AsUnsigned(*suffix), total - 1};
  }
  const auto first = ParseNumber(rest.substr(0, dash));
  const auto last = ParseNumber(rest.substr(dash + 1));
  if (!first || !last) return {};
  const std::uint64_t from = AsUnsigned(*first);
  const std::uint64_t to = AsUnsigned(*last);
  if (from >= total || to >= total || from > to) return {};
  return {true, from, to};
}

}  // namespace arbora
