// From the text after the app origin to the path that names a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace arbora {

// Decoded paths longer than this many UTF-16 units are not decoded at all.
inline constexpr std::size_t kMaxDecodedPathUnits = 2047;

// Percent-decodes the whole raw path, query included: runs of "%XX" bytes are read as UTF-8
// (ill-formed runs become U+FFFD), malformed escapes and '+' stay as written. When the
// decoded text would exceed kMaxDecodedPathUnits, the raw path is returned unchanged.
std::string DecodeRequestPath(std::string_view raw);

// The decoded path as a path below the content folder, with '\' turned into '/'; nullopt when
// a segment is exactly ".." or the path holds a NUL byte (which would cut a C path short).
std::optional<std::string> ContentFolderRelativePath(std::string_view path);

}  // namespace arbora
