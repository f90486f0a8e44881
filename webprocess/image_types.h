// The image types the web process hands to WebKit's resource: loader, each with the suffix of the
// resource name it is answered under: WebKit names a resource: answer's type by its name, from a
// table of its own (GIF, SVG) or by GLib's guess, and a type it would name otherwise stays with
// the scheme, as an SVG image, for one, is read by its type alone.
// Thread: any.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace arbora {

using ImageSuffixes = std::map<std::string, std::string, std::less<>>;

// Whether `type` is one of them, whatever GLib says.
bool IsResourceImageType(std::string_view type);

// Each type whose resource name WebKit reads back as that very type. The first call in a process
// reads GLib's content type data from the disk.
ImageSuffixes ResourceImageSuffixes();

}  // namespace arbora
