/*
 * Splits raw header lines into trimmed name and value pairs, keeping their order and any
 * duplicates, and looks values up by name in that list.
 */
#include "response_headers.h"

#include <algorithm>
#include <cctype>

namespace arbora {
namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // become; hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<HeaderField> ParseHeaderLines(const std::vector<std::string>& lines) {
  std::vector<HeaderField> fields;
  for (const std::string& line : lines) {
    // Only the first colon divides: "X-Time: 10:30" gives the name "X-Time" and the value "10:30".
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = Trim(std::string_view(line).substr(0, colon));
    // Checked after trimming, so " : x" is dropped too, while "X-Empty:" stays with an empty
    // value.
    if (name.empty()) continue;
    fields.push_back(
        {std::string(name), std::string(Trim(std::string_view(line).substr(colon + 1)))});
  }
  return fields;
}

std::optional<std::string> FindHeader(const std::vector<HeaderField>& fields,
                                      std::string_view name) {
  for (const HeaderField& field : fields) {
    if (EqualsIgnoringCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

}  // namespace arbora
