/*
 * Strips ELF files, told by their first four bytes, and sets the mode of shared libraries, told by
 * name. The two folder walks are independent of each other. Both pass over symbolic links.
 */
#include "elf/elf_files.h"

#include <array>
#include <fstream>
#include <string_view>
#include <vector>

#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;

bool IsElfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 4> magic{};
  // The literal is split because a hex escape takes in all hex digits after it, and E is one.
  return in.read(magic.data(), magic.size()) && std::string_view(magic.data(), magic.size()) ==
                                                    "\x7f"
                                                    "ELF";
}

void StripShipped(const fs::path& folder, const fs::path& debugFolder) {
  // As Debian's packaging strips: the compiler's notes go too.
  const std::vector<std::string> strip{"strip", "--strip-unneeded", "--remove-section=.comment",
                                       "--remove-section=.note"};
  std::vector<std::string> args = strip;
  std::vector<fs::path> files;
  // The list is complete before a tool rewrites files in the folder being walked.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && IsElfFile(entry.path())) {
      files.push_back(entry.path());
    }
  }
  if (files.empty()) return;
  for (const fs::path& file : files) {
    if (debugFolder.empty()) {
      args.push_back(file.string());
      continue;
    }
    // lib/a.so below folder gives lib/a.so.debug below debugFolder.
    const fs::path debug = debugFolder / file.lexically_relative(folder) += ".debug";
    fs::create_directories(debug.parent_path());
    // The copy comes before strip, which removes what it keeps.
    RunTool({"objcopy", "--only-keep-debug", file.string(), debug.string()}, debug);
    std::vector<std::string> one = strip;
    one.push_back(file.string());
    RunTool(one, file);
    // The link holds a checksum of the debug file, so that file must be finished by now.
    RunTool({"objcopy", "--add-gnu-debuglink=" + debug.string(), file.string()}, file);
  }
  if (debugFolder.empty()) RunTool(args, folder);
}

bool IsLibraryName(const std::string& fileName) {
  return fileName.ends_with(".so") || fileName.find(".so.") != std::string::npos;
}

void SetLibraryModes(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() &&
        IsLibraryName(entry.path().filename().string())) {
      fs::permissions(entry.path(), kReadable);
    }
  }
}

}  // namespace arbora::pack
