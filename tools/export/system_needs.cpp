/*
 * Runs objdump over the ELF files of an app folder and gathers what they need that the folder does
 * not hold itself. FindSystemNeeds parses each file with ReadNeeds, drops the names that match a
 * shipped file and merges the rest by library. SystemNeedsText and HighestVersion then work on
 * that merged map, the latter comparing versions as number lists through Numbers.
 */
#include "export/system_needs.h"

#include <vector>

#include "elf/elf_files.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

struct ElfNeeds {
  std::vector<std::string> libraries;
  std::map<std::string, std::set<std::string>> versions;
};

// From objdump's "NEEDED" lines and its "Version References" ("required from libc.so.6:"
// followed by lines ending in a version name).
ElfNeeds ReadNeeds(const fs::path& file) {
  ElfNeeds needs;
  std::string from;
  for (const std::string& text : CommandLines("objdump -p " + ShellQuote(file.string()))) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string_view line = std::string_view(text).substr(start);
    constexpr std::string_view kNeeded = "NEEDED";
    constexpr std::string_view kRequired = "required from ";
    if (line.starts_with(kNeeded)) {
      const std::size_t name = line.find_first_not_of(' ', kNeeded.size());
      if (name != std::string_view::npos) needs.libraries.emplace_back(line.substr(name));
    } else if (line.starts_with(kRequired) && line.ends_with(':')) {
      // Cuts off the prefix and the colon: "required from libc.so.6:" has 24 characters, and 24 -
      // 14 - 1 = 9 leaves "libc.so.6".
      from = line.substr(kRequired.size(), line.size() - kRequired.size() - 1);
    } else if (!from.empty() && line.starts_with("0x") && start == 4) {
      // The last word of the line is the version; it belongs to the library whose section is open
      // in `from`.
      needs.versions[from].emplace(line.substr(line.rfind(' ') + 1));
    } else {
      // Any other line with text ends the section, so that later lines are not credited to the
      // wrong library.
      from.clear();
    }
  }
  return needs;
}

// "2.2.5" -> {2, 2, 5}
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == '.' && any) {
      numbers.push_back(value);
      value = 0;
      any = false;
    } else {
      // A letter, or a dot with no digit before it, voids the whole text: "PRIVATE" and "2..5"
      // both give an empty list.
      return {};
    }
  }
  if (any) numbers.push_back(value);
  return numbers;
}

}  // namespace

SystemNeeds FindSystemNeeds(const fs::path& appFolder, const fs::path& program) {
  std::map<fs::path, ElfNeeds> files;
  // Filled completely before the merge below, since the walk may meet a library after the file
  // that needs it.
  std::set<std::string> shipped;
  for (const auto& entry : fs::recursive_directory_iterator(appFolder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && IsElfFile(entry.path())) {
      files.emplace(entry.path(), ReadNeeds(entry.path()));
      shipped.insert(entry.path().filename().string());
    }
  }
  SystemNeeds needs;
  for (const auto& [file, elf] : files) {
    // Compares the files themselves, so the two paths may be spelled differently.
    const bool isProgram = fs::equivalent(file, program);
    for (const std::string& library : elf.libraries) {
      if (shipped.contains(library)) continue;
      // Once true it stays true, whichever file is merged later.
      needs[library].required = needs[library].required || isProgram;
    }
    for (const auto& [library, versions] : elf.versions) {
      if (shipped.contains(library)) continue;
      needs[library].versions.insert(versions.begin(), versions.end());
    }
  }
  return needs;
}

std::string SystemNeedsText(const SystemNeeds& needs) {
  std::string text =
      "# What this game's files need from the system: a library, then the symbol versions they\n"
      "# need from it; \"!\" marks one arbora cannot start without. ./arbora checks these and "
      "says\n"
      "# what is too old before it runs arbora-main.\n";
  for (const auto& [library, need] : needs) {
    // Named by some file other than the program, and without a version: there is nothing to check.
    if (!need.required && need.versions.empty()) continue;
    text += (need.required ? "!" : "") + library;
    for (const std::string& version : need.versions) text += " " + version;
    text += "\n";
  }
  return text;
}

std::string HighestVersion(const SystemNeeds& needs, std::string_view prefix) {
  std::string highest;
  for (const auto& [library, need] : needs) {
    for (const std::string& version : need.versions) {
      if (!version.starts_with(prefix)) continue;
      const std::string_view number = std::string_view(version).substr(prefix.size());
      if (Numbers(number).empty()) continue;
      // Lists compare number by number, so {2, 35} beats {2, 4}, although "2.4" sorts after "2.35"
      // as text.
      if (highest.empty() || Numbers(number) > Numbers(highest)) highest = number;
    }
  }
  return highest;
}

}  // namespace arbora::pack
