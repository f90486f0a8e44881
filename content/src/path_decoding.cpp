/*
 * Decodes request text into a name, and checks and converts such a name for use below the content
 * folder. The check belongs after decoding, since "%2e%2e" only then reads as "..".
 */
#include <algorithm>

#include "arbora/common/text.h"
#include "arbora/content/request_path.h"

namespace arbora {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsEscape(std::u16string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == u'%' && HexValue(text[i + 1]) >= 0 &&
         HexValue(text[i + 2]) >= 0;
}

}  // namespace

std::string DecodeRequestPath(std::string_view raw) {
  const std::u16string wide = Utf8ToWide(raw);
  std::u16string decoded;
  decoded.reserve(wide.size());
  std::size_t i = 0;
  while (i < wide.size()) {
    if (!IsEscape(wide, i)) {
      decoded.push_back(wide[i++]);
      continue;
    }
    std::string bytes;
    // The whole run is gathered before conversion because one character may span several escapes:
    // "%C3%A9" is a single U+00E9, while either byte alone is ill-formed.
    while (IsEscape(wide, i)) {
      bytes.push_back(static_cast<char>(HexValue(wide[i + 1]) * 16 + HexValue(wide[i + 2])));
      i += 3;
    }
    decoded += Utf8ToWide(bytes);
  }
  if (decoded.size() > kMaxDecodedPathUnits) return std::string(raw);
  return WideToUtf8(decoded);
}

std::optional<std::string> ContentFolderRelativePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string relative(path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::size_t start = 0;
  // Backslashes are already slashes here, so "a\..\b" is refused too. Whole segments are compared:
  // "a/.." is refused, "..a" passes.
  while (start <= relative.size()) {
    const auto end = std::min(relative.find('/', start), relative.size());
    if (relative.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  return relative;
}

}  // namespace arbora
