// UTF-8 <-> UTF-16 conversion.
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace arbora {

// Ill-formed UTF-8 becomes U+FFFD (one per maximal ill-formed subpart); NUL bytes are kept.
std::u16string Utf8ToWide(std::string_view text);

// Unpaired surrogates become the UTF-8 form of U+FFFD.
std::string WideToUtf8(std::u16string_view text);

}  // namespace arbora
