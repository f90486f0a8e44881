// ReadIndex of a bundle of 100,000 entries, beside a plain read of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/posix/posix_file_system.h"
#include "fakes/bundle_bytes.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

constexpr std::size_t kEntries = 100'000;

// Names shaped like an exported game's: a few folders deep, about 40 bytes, in the order a
// packer writes them (sorted).
std::vector<fakes::BundleFile> ManySmallFiles() {
  std::vector<fakes::BundleFile> files;
  files.reserve(kEntries);
  char name[64];
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::snprintf(name, sizeof name, "assets/images/group%03zu/sprite-frame-%06zu.png", i / 1000,
                  i);
    files.push_back({name, std::string(1 + i % 7, 'x')});
  }
  return files;
}

// The bundle is written to disk and mapped, as the program opens it.
class IndexFixture {
 public:
  IndexFixture() {
    const std::string path = folder_.Write("www/assets.dat", fakes::MakeBundle(ManySmallFiles()));
    mapping_ = files_.MapFile(path);
  }
  const std::byte* Data() const { return mapping_->Data(); }
  std::uint64_t Size() const { return mapping_->Size(); }

 private:
  fakes::TempFolder folder_;
  PosixFileSystem files_;
  std::unique_ptr<MappedFile> mapping_;
};

IndexFixture& Fixture() {
  static IndexFixture fixture;
  return fixture;
}

void ReadIndex100k(benchmark::State& state) {
  const IndexFixture& fixture = Fixture();
  for (auto _ : state) {
    auto bundle = std::make_unique<AssetBundle>();
    bundle->AttachMemory(fixture.Data(), fixture.Size());
    bundle->ReadIndex();
    benchmark::DoNotOptimize(bundle->Files().size());
    // Freeing the directory is shutdown's cost, not the index read's.
    state.PauseTiming();
    bundle.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.Size()));
}

// The reference: every byte of the bundle read once into memory of our own.
void PlainRead100k(benchmark::State& state) {
  const IndexFixture& fixture = Fixture();
  for (auto _ : state) {
    std::vector<std::byte> copy(fixture.Size());
    std::memcpy(copy.data(), fixture.Data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.Size()));
}

BENCHMARK(ReadIndex100k)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arbora
