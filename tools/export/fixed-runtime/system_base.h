// The libraries a fixed runtime never ships: a short, reviewed list of what every desktop has
// (the loader and C library, X11 and Wayland clients, the graphics drivers' libraries, GTK 3 and
// what GTK 3 itself loads, fonts, sound clients, D-Bus). Everything else the engine needs ships.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arbora::pack {

// One part of the list and why the machine's own copy must be used. A name ending in '*' is a
// stem: every soname beginning with it belongs to that family.
struct SystemBaseGroup {
  std::string_view what;
  std::string_view why;
  std::vector<std::string_view> names;
};

const std::vector<SystemBaseGroup>& SystemBaseGroups();

// By its file name (a soname such as "libX11.so.6").
bool IsSystemBaseLibrary(const std::string& soname);

}  // namespace arbora::pack
