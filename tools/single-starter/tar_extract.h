// Unpacks the tar archives arbora-pack writes: regular files, folders and symbolic links, with
// GNU long names. Nothing of the archive lands outside the destination.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace arbora::pack {

struct UnpackedEntry {
  enum class Kind { kFile, kFolder, kLink };
  Kind kind = Kind::kFile;
  std::filesystem::path path;  // below the destination
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::string link;
  std::uint32_t crc = 0;  // zlib's crc32 of a file's bytes
};

// Reads a gzip-compressed tar from `fd` (from its current offset; the caller keeps the
// descriptor) into the existing folder `destination`, to the end of the gzip stream so that its
// check is read too, and tells `unpacked` of each entry. Throws std::runtime_error for a damaged
// archive, an entry it does not unpack (hard links, devices) or a name leaving the folder, and
// std::system_error with the cause when the destination cannot be written.
void ExtractTarGz(int fd, const std::filesystem::path& destination,
                  const std::function<void(const UnpackedEntry&)>& unpacked = {});

}  // namespace arbora::pack
