/*
 * Decides whether a glob covers a whole path, and splits an ignore file's text into such globs.
 * PatternMatches settles the leading and trailing '/' first, so Glob compares only what is left,
 * recursing on ever shorter suffixes of both strings. Nothing is kept between calls.
 */
#include "pack/path_patterns.h"

namespace arbora::pack {
namespace {

bool Glob(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  if (pattern.starts_with("**")) {
    std::string_view rest = pattern.substr(2);
    const bool wholeFolders = rest.starts_with('/');
    if (wholeFolders) rest.remove_prefix(1);
    for (std::size_t at = 0; at <= path.size(); ++at) {
      // "**/" resumes only at the start of a name.
      if ((!wholeFolders || at == 0 || path[at - 1] == '/') && Glob(rest, path.substr(at))) {
        return true;
      }
    }
    return false;
  }
  if (pattern.front() == '*') {
    for (std::size_t at = 0; at <= path.size(); ++at) {
      if (Glob(pattern.substr(1), path.substr(at))) return true;
      // The rest was already tried at this '/', which '*' may stop before but not cross.
      if (at < path.size() && path[at] == '/') return false;
    }
    return false;
  }
  if (path.empty()) return false;
  if (pattern.front() == '?' ? path.front() == '/' : pattern.front() != path.front()) return false;
  return Glob(pattern.substr(1), path.substr(1));
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool PatternMatches(std::string_view pattern, std::string_view path, bool folder) {
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  if (pattern.ends_with('/')) {
    if (!folder) return false;
    pattern.remove_suffix(1);
  }
  // A pattern of "/" is empty by now and matches nothing.
  return !pattern.empty() && Glob(pattern, path);
}

std::vector<std::string> IgnoreFilePatterns(std::string_view text) {
  std::vector<std::string> patterns;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // Trimming comes first, so an indented '#' also marks a line to skip.
    if (!line.empty() && !line.starts_with('#')) patterns.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return patterns;
}

}  // namespace arbora::pack
