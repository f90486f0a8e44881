// Unpacks the tar archives arbora-pack writes: regular files, folders and symbolic links, with
// GNU long names. Nothing of the archive lands outside the destination.
#pragma once

#include <filesystem>

namespace arbora::pack {

// Reads a gzip-compressed tar from `fd` (from its current offset; the caller keeps the
// descriptor) into the existing folder `destination`. Throws std::runtime_error for a damaged
// archive, an entry it does not unpack (hard links, devices) or a name leaving the folder.
void ExtractTarGz(int fd, const std::filesystem::path& destination);

}  // namespace arbora::pack
