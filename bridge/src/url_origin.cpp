/*
 * Splits a URL by hand into scheme, host and port and compares the parts, so that the letter case
 * of scheme and host or a written default port makes no difference to IsSameOrigin. Both
 * comparisons go through ParseUrlOrigin, and a text it cannot parse matches nothing, not even
 * itself. IsUnderOrigin also demands the literal prefix, which is case-sensitive.
 */
#include "arbora/bridge/url_origin.h"

#include <algorithm>
#include <cctype>

namespace arbora {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsSchemeChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

std::int32_t DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::optional<std::int32_t> ParsePort(std::string_view digits) {
  // Five digits at most keep the sum at 99999 or below, far from overflow. Leading zeros count
  // too, so "000080" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::int32_t port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::string UrlScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) return {};
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return IsSchemeChar(static_cast<unsigned char>(c)); })) {
    return {};
  }
  return Lower(scheme);
}

std::optional<UrlOrigin> ParseUrlOrigin(std::string_view url) {
  UrlOrigin origin;
  origin.scheme = UrlScheme(url);
  if (origin.scheme.empty()) return std::nullopt;
  // Lower keeps the length, so the stored scheme's size still finds the colon in the original
  // text; the 1 skips it.
  std::string_view rest = url.substr(origin.scheme.size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  // Browsers end the authority at a backslash too.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // The last '@' ends the user part: "app:1@other:8080" has the host "other" and port 8080, not
  // "app" and 1.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host has colons of its own, so the port is sought only after the ']':
  // "[::1]:8080" gives the host "[::1]", brackets kept, and port 8080.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }

  origin.host = Lower(host);
  // A colon with nothing after it counts as no port.
  if (port.empty()) {
    origin.port = DefaultPort(origin.scheme);
  } else {
    const auto number = ParsePort(port);
    if (!number) return std::nullopt;
    origin.port = *number;
  }
  return origin;
}

bool IsUnderOrigin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const auto uriOrigin = ParseUrlOrigin(uri);
  const auto ownOrigin = ParseUrlOrigin(origin);
  return uriOrigin && ownOrigin && *uriOrigin == *ownOrigin;
}

bool IsSameOrigin(std::string_view documentOrigin, std::string_view origin) {
  const auto document = ParseUrlOrigin(documentOrigin);
  const auto own = ParseUrlOrigin(origin);
  return document && own && *document == *own;
}

}  // namespace arbora
