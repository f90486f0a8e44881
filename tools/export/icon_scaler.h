// The tool's image edge: icons decoded and scaled with gdk-pixbuf, behind a header free of GLib.
#pragma once

#include <filesystem>

namespace arbora::pack {

// Writes `source` (any format gdk-pixbuf reads: PNG, JPEG, GIF, BMP, ICO) as a `size`x`size`
// PNG: scaled to fit, centred on a transparent square when it is not one. Throws
// std::runtime_error naming the file when it cannot be read or written.
void WriteSquarePng(const std::filesystem::path& source, int size,
                    const std::filesystem::path& target);

}  // namespace arbora::pack
