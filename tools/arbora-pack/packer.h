// Packs a folder into an asset bundle: chunk start 16, blob then fdir, names sorted byte-wise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace arbora::pack {

struct PackInput {
  std::string name;  // '/'-separated, relative to the packed folder
  std::filesystem::path path;
  std::uint64_t size = 0;
};

struct PackProgress {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Every regular file below `folder` (symbolic links to files included, links to folders
// skipped), sorted by name. A bundle at `output` inside the folder is left out; any other
// input that is the output file makes it throw std::runtime_error.
std::vector<PackInput> CollectInputs(const std::filesystem::path& folder,
                                     const std::filesystem::path& output,
                                     const std::function<void(const std::string&)>& note);

// Writes the bundle atomically; throws std::runtime_error on any failure, including a file
// whose size changed while it was being packed.
void WriteBundle(const std::vector<PackInput>& inputs, const std::filesystem::path& output,
                 const std::function<void(const PackProgress&)>& progress);

}  // namespace arbora::pack
