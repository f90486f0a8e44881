// The scheme, host and port of a URL, so that a page's address can be told apart from one that
// merely starts with the same text. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arbora {

struct UrlOrigin {
  // Lower case.
  std::string scheme;
  std::string host;
  // The scheme's default port when none is written; -1 when the scheme has none.
  std::int32_t port = -1;
  bool operator==(const UrlOrigin&) const = default;
};

// Nullopt for text that is not a hierarchical URL ("mailto:...", "about:blank", "x").
std::optional<UrlOrigin> ParseUrlOrigin(std::string_view url);

// Lower case; empty when the text has no scheme.
std::string UrlScheme(std::string_view url);

// True when `uri` begins with the whole text of `origin` and both share scheme, host and port.
// The prefix alone would let "https://example.com.evil.test" pass for "https://example.com".
bool IsUnderOrigin(std::string_view uri, std::string_view origin);

// True when `documentOrigin`, a document's security origin as its `self.origin` reads, has the
// scheme, host and port of `origin`. An opaque origin ("null") is never the same as another.
bool IsSameOrigin(std::string_view documentOrigin, std::string_view origin);

}  // namespace arbora
