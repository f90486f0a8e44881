// What an app folder's programs and libraries need from the player's system: each library that
// does not ship with them and the symbol versions they need from it. The export writes it to
// system-needs.txt, which the program players start checks before anything newer can load.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace arbora::pack {

struct SystemNeed {
  bool required = false;           // the program cannot start without it
  std::set<std::string> versions;  // "GLIBC_2.34", ...
};
using SystemNeeds = std::map<std::string, SystemNeed>;  // by soname

// Libraries named by the ELF files below `appFolder` that none of them is; required are those
// `program` names itself.
SystemNeeds FindSystemNeeds(const std::filesystem::path& appFolder,
                            const std::filesystem::path& program);

// system-needs.txt: a line "[!]soname VERSION..." for each library that is required or of which
// a version is needed; "!" marks the required.
std::string SystemNeedsText(const SystemNeeds& needs);

// The highest needed version beginning with `prefix`, without it: "2.35" for "GLIBC_" (which
// libc, libm and glibc's other libraries share); empty when there is none.
std::string HighestVersion(const SystemNeeds& needs, std::string_view prefix);

}  // namespace arbora::pack
