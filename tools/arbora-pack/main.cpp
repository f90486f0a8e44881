// arbora-pack: writes, lists and verifies asset bundles (www/assets.dat).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "arbora/bundle/asset_bundle.h"
#include "packer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::uint64_t kProgressFiles = 1000;
constexpr std::uint64_t kProgressBytes = 64ull << 20;

constexpr std::string_view kUsage =
    "usage: arbora-pack pack <folder> <bundle>   pack every file below <folder>\n"
    "       arbora-pack list <bundle>            print size and name of each file\n"
    "       arbora-pack verify <bundle>          check the bundle as Arbora reads it\n"
    "exit codes: 0 success, 1 failure, 2 usage\n";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stream stays open as long as the reader may use it.
struct OpenedBundle {
  std::unique_ptr<std::FILE, FileCloser> stream;
  arbora::AssetBundle reader;
};

void ReadBundle(const fs::path& path, OpenedBundle& bundle) {
  const std::uint64_t length = fs::file_size(path);
  bundle.stream.reset(std::fopen(path.c_str(), "rb"));
  if (!bundle.stream) throw std::runtime_error("cannot open " + path.string());
  bundle.reader.AttachStream(bundle.stream.get(), length);
  bundle.reader.ReadIndex();
}

int Pack(const fs::path& folder, const fs::path& output) {
  const auto inputs = arbora::pack::CollectInputs(folder, output, [](const std::string& text) {
    std::cerr << "arbora-pack: " << text << '\n';
  });
  std::uint64_t nextFiles = kProgressFiles;
  std::uint64_t nextBytes = kProgressBytes;
  arbora::pack::WriteBundle(inputs, output, [&](const arbora::pack::PackProgress& done) {
    if (done.files < nextFiles && done.bytes < nextBytes) return;
    std::cerr << "arbora-pack: " << done.files << " of " << inputs.size() << " files, "
              << (done.bytes >> 20) << " MiB\n";
    while (nextFiles <= done.files) nextFiles += kProgressFiles;
    while (nextBytes <= done.bytes) nextBytes += kProgressBytes;
  });
  std::cout << "packed " << inputs.size() << " files into " << output.string() << '\n';
  return 0;
}

int List(const fs::path& path) {
  OpenedBundle bundle;
  ReadBundle(path, bundle);
  for (const arbora::BundleFileEntry& entry : bundle.reader.Files()) {
    std::cout << entry.size << '\t' << entry.name << '\n';
  }
  return 0;
}

int Verify(const fs::path& path) {
  OpenedBundle bundle;
  ReadBundle(path, bundle);
  std::cout << "ok: " << bundle.reader.Files().size() << " files\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "pack" && argc == 4) return Pack(argv[2], argv[3]);
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "verify" && argc == 3) return Verify(argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "arbora-pack: " << error.what() << '\n';
    return kExitFailure;
  }
  if (command == "help" || command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << kUsage;
  return kExitUsage;
}
