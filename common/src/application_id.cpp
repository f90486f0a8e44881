/*
 * Reduces the name in package.json to an identifier of ASCII letters, digits, '.', '_' and '-',
 * with one shared fallback when the JSON or the filtered name yields nothing.
 */
#include "arbora/common/application_id.h"

#include <nlohmann/json.hpp>

namespace arbora {
namespace {

constexpr std::size_t kMaxLength = 255 - std::string_view(".desktop").size();

bool IsIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string ApplicationIdForName(std::string_view name) {
  std::string id;
  for (const char c : name) {
    // Works per byte, so a two-byte UTF-8 letter turns into two dashes: "aé" gives "a--".
    const char mapped = IsIdCharacter(c) ? c : '-';
    // A leading '.' would hide the desktop entry, a leading '-' reads as an option.
    if (id.empty() && (mapped == '.' || mapped == '-')) continue;
    if (id.size() == kMaxLength) break;
    id += mapped;
  }
  return id.empty() ? std::string(kFallbackApplicationId) : id;
}

std::string ApplicationIdFromPackageJson(std::string_view packageJson) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // takes the fallback.
  const auto root = nlohmann::json::parse(packageJson, nullptr, false);
  const auto it = root.is_object() ? root.find("name") : root.end();
  if (it == root.end() || !it->is_string()) return std::string(kFallbackApplicationId);
  return ApplicationIdForName(it->get<std::string>());
}

}  // namespace arbora
