// The app's identity to the desktop: the Wayland app id, the X11 WM_CLASS and the name of its
// desktop entry file, all derived from package.json's "name" by one rule.
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace arbora {

// Used when package.json has no usable name.
inline constexpr std::string_view kFallbackApplicationId = "arbora";

// `name` with every character outside [A-Za-z0-9._-] replaced by '-', leading '.' and '-'
// dropped, and cut to 247 bytes so that "<id>.desktop" is a valid file name. So a reverse-DNS
// name ("com.example.Game") is kept as it is and "My Game" becomes "My-Game".
std::string ApplicationIdForName(std::string_view name);

// The id for package.json's text: its "name" member, or the fallback when the text is not JSON
// or has no non-empty string name.
std::string ApplicationIdFromPackageJson(std::string_view packageJson);

}  // namespace arbora
