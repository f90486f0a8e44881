// Names of entries inside a folder. Pure functions; safe on any thread.
#pragma once

#include <string_view>

namespace arbora {

// True for one path component: not empty, not "." or "..", without '/' or NUL.
bool IsValidEntryName(std::string_view name);

}  // namespace arbora
