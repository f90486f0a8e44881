/*
 * Packs the finished app folder into a gzip-compressed tar archive in the output folder by running
 * tar.
 */
#include "export/formats/archive/archive_format.h"

#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

class ArchiveFormat final : public ExportFormat {
 public:
  void Check(const FormatInputs&) override {}

  fs::path Make(const FormatInputs& inputs, SharedSystemTree&) override {
    const fs::path& output = inputs.options.outputFolder;
    fs::path archive = output / (inputs.fileName + ".tar.gz");
    // With -C the archive's entries begin at the app folder's name, without the output folder's
    // path.
    RunTool({"tar", "-C", output.string(), "-czf", archive.string(), inputs.fileName}, archive);
    return archive;
  }
};

}  // namespace

std::unique_ptr<ExportFormat> MakeArchiveFormat() { return std::make_unique<ArchiveFormat>(); }

}  // namespace arbora::pack
