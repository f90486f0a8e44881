// What the export does to the ELF files it ships: tells them apart, strips them, finds the C
// library they need and gives libraries a library's mode.
#pragma once

#include <filesystem>
#include <string>

namespace arbora::pack {

// Whether the file begins with the ELF magic; a regular file that is not, or none, gives false.
bool IsElfFile(const std::filesystem::path& path);

// Strips the ELF files below `folder` of all a program does not need to run; dynamic symbols stay,
// so plug-ins still load. With `debugFolder` their debug information is first kept there, each at
// its path below `folder` with ".debug" added, and each stripped file names its own (gdb looks
// for it beside the file).
void StripShipped(const std::filesystem::path& folder,
                  const std::filesystem::path& debugFolder = {});

// Whether the name is a shared library's: "x.so" or "libx.so.1.2".
bool IsLibraryName(const std::string& fileName);

// Every shared library below `folder` readable by all and executable by none, as distributions
// install them; a build's linker leaves them executable.
void SetLibraryModes(const std::filesystem::path& folder);

}  // namespace arbora::pack
