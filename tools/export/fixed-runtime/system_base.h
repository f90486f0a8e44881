// The libraries a fixed runtime never ships: those every desktop has and those that must match
// the machine (C library, display clients, GPU drivers, sound server clients).
#pragma once

#include <set>
#include <string>

namespace arbora::pack {

// By its file name (a soname such as "libX11.so.6").
bool IsSystemBaseLibrary(const std::string& soname);

// The fixed list, for the export's README and the docs.
const std::set<std::string>& SystemBaseNames();

}  // namespace arbora::pack
