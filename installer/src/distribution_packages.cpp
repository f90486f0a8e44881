/*
 * Parses os-release text into the fields that identify a distribution, then looks its IDs up in a
 * fixed table to get a package name and an install command. Parsing walks the caller's text as
 * views and copies just the values it keeps. The distribution's own ID is tried first, then the
 * ID_LIKE words in the order they were written.
 */
#include "arbora/installer/distribution_packages.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace arbora {
namespace {

struct FamilyPackage {
  std::string_view id;
  std::string_view family;
  std::string_view package;
  std::string_view installCommand;
};

constexpr std::array kPackages{
    FamilyPackage{"debian", "Debian", "libwebkit2gtk-4.1-0", "sudo apt install"},
    FamilyPackage{"ubuntu", "Ubuntu", "libwebkit2gtk-4.1-0", "sudo apt install"},
    FamilyPackage{"fedora", "Fedora", "webkit2gtk4.1", "sudo dnf install"},
    FamilyPackage{"arch", "Arch Linux", "webkit2gtk-4.1", "sudo pacman -S"},
    FamilyPackage{"opensuse", "openSUSE", "libwebkit2gtk-4_1-0", "sudo zypper install"},
    FamilyPackage{"suse", "openSUSE", "libwebkit2gtk-4_1-0", "sudo zypper install"},
};

std::optional<EnginePackage> PackageForId(std::string_view id) {
  // openSUSE's editions have IDs of their own ("opensuse-tumbleweed", "opensuse-leap").
  if (id.starts_with("opensuse-")) id = "opensuse";
  // The match is exact and case-sensitive, so an edition's ID must have been reduced to its table
  // form by now.
  const auto* found = std::find_if(kPackages.begin(), kPackages.end(),
                                   [id](const FamilyPackage& entry) { return entry.id == id; });
  if (found == kPackages.end()) return std::nullopt;
  return EnginePackage{std::string(found->family), std::string(found->package),
                       std::string(found->installCommand) + " " + std::string(found->package)};
}

// A bare value comes back whole. A quoted one ends at its matching quote, or at the end of the
// text if that is missing, and what follows is dropped. Backslash escapes count in double quotes
// only.
std::string Unquote(std::string_view value) {
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
  const char quote = value.front();
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

OsRelease ParseOsRelease(std::string_view text) {
  OsRelease release;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Then `end` is npos and `end + 1` would wrap to 0, so
    // without this case the loop would never finish.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string value = Unquote(line.substr(equals + 1));
    // A key that appears twice keeps its last value.
    if (key == "ID")
      release.id = value;
    else if (key == "ID_LIKE")
      release.idLike = Words(value);
    else if (key == "PRETTY_NAME")
      release.prettyName = value;
  }
  return release;
}

std::optional<EnginePackage> WebEnginePackageFor(const OsRelease& release) {
  if (auto package = PackageForId(release.id)) return package;
  // An unlisted ID with ID_LIKE "ubuntu debian" gets the Ubuntu entry.
  for (const std::string& like : release.idLike) {
    if (auto package = PackageForId(like)) return package;
  }
  return std::nullopt;
}

}  // namespace arbora
