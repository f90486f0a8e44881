// Which package of the player's distribution provides the web engine, from /etc/os-release.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arbora {

// The fields of os-release that say which distribution this is.
struct OsRelease {
  std::string id;
  // Distributions this one is derived from, closest first.
  std::vector<std::string> idLike;
  std::string prettyName;
};

// Reads os-release's KEY=value lines (values bare, or quoted with shell escapes).
OsRelease ParseOsRelease(std::string_view text);

struct EnginePackage {
  // The family the package name belongs to ("Debian", "Fedora"...).
  std::string family;
  std::string package;
  // What a user types to install it.
  std::string command;
};

// The package that provides WebKitGTK 4.1, by the distribution's ID and then its ID_LIKE;
// nullopt for a distribution not in the table.
std::optional<EnginePackage> WebEnginePackageFor(const OsRelease& release);

}  // namespace arbora
