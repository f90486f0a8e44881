// Content types by file extension.
#pragma once

#include <string>
#include <string_view>

namespace arbora {

inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// The key is everything from the last '.' of the whole path (query included), ASCII
// lower-cased; unknown keys give kDefaultMimeType.
std::string MimeTypeForPath(std::string_view path);

}  // namespace arbora
