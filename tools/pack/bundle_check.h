// What arbora-pack tells the user about a file that is not a readable bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace arbora::pack {

// The file's length when it can be read and begins like a bundle; otherwise throws
// std::runtime_error saying, with the path, what the file is instead.
std::uint64_t CheckBundleFile(const std::filesystem::path& path);

// The bundle reader's error text with what it means for the file, the text kept in parentheses.
std::string ExplainReadError(const std::string& readerText);

}  // namespace arbora::pack
