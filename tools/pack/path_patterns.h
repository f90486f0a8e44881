// Patterns that leave files out of a pack: globs on the path relative to the packed folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arbora::pack {

// `*` matches any run of characters but '/', `?` one character but '/', `**` any run including
// '/' (so "**/" also matches no folder at all). A trailing '/' matches folders only, and a
// leading '/' is the same as none; a folder matched leaves out everything below it.
bool PatternMatches(std::string_view pattern, std::string_view path, bool folder);

// The patterns of an ignore file: one a line, blank lines and lines beginning with '#' skipped,
// spaces at the ends of a line dropped.
std::vector<std::string> IgnoreFilePatterns(std::string_view text);

}  // namespace arbora::pack
