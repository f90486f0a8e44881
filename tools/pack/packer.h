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

struct CollectOptions {
  // Names beginning with '.' (.git/, .DS_Store) are left out unless this is set.
  bool includeHidden = false;
  // Globs on the path relative to the folder (see path_patterns.h); a match is left out.
  std::vector<std::string> exclude;
};

struct ExcludedEntry {
  std::string name;  // a folder's name ends in '/'
  std::string pattern;
};

struct CollectedInputs {
  std::vector<PackInput> files;         // sorted by name
  std::vector<std::string> hidden;      // names left out as hidden, sorted
  std::vector<ExcludedEntry> excluded;  // sorted by name
};

// Every regular file below `folder`, sorted by name. Symbolic links to files and folders inside
// the folder are followed; a link leading outside it, or to a folder that holds the link,
// throws std::runtime_error. A bundle at `output` inside the folder is left out; any other input
// that is the output file throws too. `note` hears about entries skipped for other reasons.
CollectedInputs CollectInputs(const std::filesystem::path& folder,
                              const std::filesystem::path& output, const CollectOptions& options,
                              const std::function<void(const std::string&)>& note);

// Writes the bundle atomically; throws std::runtime_error on any failure, including a file
// whose size changed while it was being packed.
void WriteBundle(const std::vector<PackInput>& inputs, const std::filesystem::path& output,
                 const std::function<void(const PackProgress&)>& progress);

}  // namespace arbora::pack
