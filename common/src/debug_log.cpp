#include "arbora/common/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace arbora {

bool DebugLogEnabled() {
  // Read once: the setting is the process's, and the check sits on hot paths.
  static const bool enabled = [] {
    const char* value = std::getenv("ARBORA_DEBUG");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return enabled;
}

void DebugLog(std::string_view note) {
  if (!DebugLogEnabled()) return;
  const std::string line = "arbora debug: " + std::string(note) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace arbora
