// The RPM package of an exported app: the shared system tree, as the Debian package holds it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/app_metadata.h"
#include "export/format.h"

namespace arbora::pack {

struct RpmFields {
  std::string name;
  std::string version;
  std::string summary;
  std::string license;
  std::string url;                       // empty when package.json names no homepage
  std::vector<std::string> description;  // paragraphs
  std::string architecture;
  std::vector<std::string> requirements;
};

// The fields from the Debian package's name and version and what package.json says of the app:
// RPM versions take no '-', so npm's pre-release "1.0.0-beta" becomes "1.0.0~beta", which sorts
// before 1.0.0.
RpmFields MakeRpmFields(const std::string& debianName, const std::string& version,
                        const AppMetadata& app);

// The libraries the ELF files of `tree` need and the tree does not hold itself, as rpm names
// them ("libwebkit2gtk-4.1.so.0()(64bit)", "libc.so.6(GLIBC_2.34)(64bit)"), sorted.
std::vector<std::string> ShippedRequires(const std::filesystem::path& tree);

// The spec file rpmbuild reads: `tree` copied as the package's root; the package owns `owned`
// (the app's folder) whole and the other files of the tree one by one, never the system's
// folders they lie in.
std::string RpmSpec(const RpmFields& fields, const std::filesystem::path& tree,
                    const std::string& owned, const std::vector<std::string>& files);

// Writes <output>/<name>-<version>-1.<architecture>.rpm holding `tree` (as StageSystemTree makes
// it, the app folder in usr/lib/<appFolderName>) and returns its path.
std::filesystem::path BuildRpmPackage(const std::filesystem::path& tree, RpmFields fields,
                                      const std::string& appFolderName,
                                      const std::filesystem::path& outputFolder);

std::unique_ptr<ExportFormat> MakeRpmFormat();

}  // namespace arbora::pack
