#include "export/formats/single-file/single_file_app.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "io/atomic_output.h"
#include "io/export_io.h"
#include "single-starter/sha256.h"
#include "single-starter/single_file_format.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

std::uint64_t Append(AtomicOutput& out, const fs::path& file, Sha256* digest = nullptr) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::vector<char> buffer(kCopyBuffer);
  std::uint64_t total = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    out.Write(buffer.data(), got);
    if (digest != nullptr) digest->Update(buffer.data(), got);
    total += got;
  }
  if (!in.eof()) throw std::runtime_error(file.string() + ": cannot be read");
  return total;
}

class SingleFileFormat final : public ExportFormat {
 public:
  void Check(const FormatInputs& inputs) override {
    const fs::path& starter = inputs.options.singleFileStarter;
    if (!fs::is_regular_file(starter)) {
      throw std::runtime_error(starter.string() +
                               ": no single-file starter here; install it with cmake --install "
                               "<build> --component tools");
    }
  }

  fs::path Make(const FormatInputs& inputs, SharedSystemTree&) override {
    return BuildSingleFile(inputs.appFolder, inputs.fileName, inputs.options.singleFileStarter,
                           inputs.options.outputFolder);
  }
};

}  // namespace

fs::path BuildSingleFile(const fs::path& appFolder, const std::string& fileName,
                         const fs::path& starter, const fs::path& outputFolder) {
  const fs::path archive = outputFolder / ("." + fileName + ".run-payload.tar.gz");
  PartialOutputs cleanup;
  cleanup.Add(archive);
  // Owner names mean nothing on the player's machine; hard links are unpacked as files.
  RunTool({"tar", "-C", appFolder.string(), "--owner=0", "--group=0", "--numeric-owner",
           "--hard-dereference", "-czf", archive.string(), "."},
          archive);
  fs::path output = outputFolder / (fileName + ".run");
  AtomicOutput out(output);
  SingleFileTrailer trailer;
  trailer.payloadOffset = Append(out, starter);
  Sha256 digest;
  trailer.payloadSize = Append(out, archive, &digest);
  trailer.cacheName = fileName.substr(0, kCacheNameSize - kCacheNameDigestDigits - 2) + "-" +
                      digest.FinishHex().substr(0, kCacheNameDigestDigits);
  out.Write(EncodeTrailer(trailer));
  out.Commit();
  fs::permissions(output, kRunnable);
  return output;
}

std::unique_ptr<ExportFormat> MakeSingleFileFormat() {
  return std::make_unique<SingleFileFormat>();
}

}  // namespace arbora::pack
