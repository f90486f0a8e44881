// Header lines of a content response, split for the network library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arbora {

struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

// "Name: value" lines; blanks around name and value trimmed; lines without a name are dropped.
std::vector<HeaderField> ParseHeaderLines(const std::vector<std::string>& lines);

// The value of the first field of that name, compared without regard to case.
std::optional<std::string> FindHeader(const std::vector<HeaderField>& fields,
                                      std::string_view name);

}  // namespace arbora
