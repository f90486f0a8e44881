/*
 * Refuses names that could leave their folder or cut a C path short.
 */
#include "arbora/folders/entry_names.h"

namespace arbora {

bool IsValidEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace arbora
