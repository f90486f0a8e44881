// Where this process runs from.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace arbora {

// The part of a path up to and including its last '/'; empty when it has none.
inline std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The running executable, links resolved; empty when it cannot be read.
inline std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::canonical("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace arbora
