// The single-file app: one executable players download, mark executable and start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "export/format.h"

namespace arbora::pack {

// Writes <output>/<fileName>.run: `starter`, then `appFolder` as a gzip-compressed tar, then the
// trailer naming its cache folder "<fileName>-<first 16 hex digits of the archive's SHA-256>".
std::filesystem::path BuildSingleFile(const std::filesystem::path& appFolder,
                                      const std::string& fileName,
                                      const std::filesystem::path& starter,
                                      const std::filesystem::path& outputFolder);

std::unique_ptr<ExportFormat> MakeSingleFileFormat();

}  // namespace arbora::pack
