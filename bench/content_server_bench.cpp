// Requests served from a mapped bundle through ContentServer::Handle, beside a plain memcpy
// of the same bytes. The body is copied out as the browser side would read it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arbora/content/content_server.h"
#include "arbora/posix/posix_file_system.h"
#include "fakes/bundle_bytes.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

constexpr std::size_t kMiB = 1 << 20;
// The media file is this plus one MiB, so a range of this length can start one MiB in and still
// end on the file's last byte.
constexpr std::size_t kRangeSize = 64 * kMiB;
constexpr std::string_view kOrigin = "arbora://app/";

// One bundle on disk, mapped and indexed once for all benchmarks.
class BundleFixture {
 public:
  // The order matters: the bundle reads the mapped bytes, so the file is written and mapped before
  // AttachMemory, and the index is read before anything is looked up.
  BundleFixture() {
    std::string media(kRangeSize + kMiB, '\0');
    // Marks one byte in each 4096 with its block number, cut to a char: offset 8192 gets 2, and
    // the values repeat after 256 blocks, which is one MiB.
    for (std::size_t i = 0; i < media.size(); i += 4096) media[i] = static_cast<char>(i / 4096);
    const std::string path = folder_.Write(
        "www/assets.dat",
        fakes::MakeBundle({{"index.html", std::string(2048, 'h')}, {"media.webm", media}}));
    mapping_ = files_.MapFile(path);
    bundle_.AttachMemory(mapping_->Data(), mapping_->Size());
    bundle_.ReadIndex();
    server_ = std::make_unique<ContentServer>(files_, bundle_, mapping_, folder_.Slashed(), "www/",
                                              kOrigin.size());
  }

  ContentServer& Server() { return *server_; }
  // Points into the mapping, so it holds only while the fixture lives. The lookup is dereferenced
  // unchecked because the constructor always packs media.webm.
  const std::byte* MediaBytes() const {
    return bundle_.FileData(bundle_.FindFile("media.webm")->offset);
  }

 private:
  // Members are destroyed in reverse order, so the server goes before the bundle and mapping it
  // was given, and the folder goes last.
  fakes::TempFolder folder_;
  PosixFileSystem files_;
  std::shared_ptr<const MappedFile> mapping_;
  AssetBundle bundle_;
  std::unique_ptr<ContentServer> server_;
};

BundleFixture& Fixture() {
  static BundleFixture fixture;
  return fixture;
}

// The sink must hold at least the whole body, as nothing here checks it. std::get throws if the
// response carries another kind of body.
std::size_t CopyBody(const ContentResponse& response, std::vector<std::byte>& sink) {
  const auto& body = std::get<BytesBody>(response.body);
  std::memcpy(sink.data(), body.data, body.size);
  return body.size;
}

void SmallFileRequest(benchmark::State& state) {
  auto& server = Fixture().Server();
  std::vector<std::byte> sink(4096);
  const std::string uri = std::string(kOrigin) + "index.html";
  const HeaderLookup noHeaders = [](std::string_view) { return std::nullopt; };
  for (auto _ : state) {
    const ContentResponse response = server.Handle(uri, noHeaders);
    benchmark::DoNotOptimize(CopyBody(response, sink));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048);
}

void RangeRequest64MiB(benchmark::State& state) {
  auto& server = Fixture().Server();
  std::vector<std::byte> sink(kRangeSize);
  const std::string uri = std::string(kOrigin) + "media.webm";
  // Both ends of an HTTP range are inclusive, hence the - 1: bytes=1048576-68157439 is exactly 64
  // MiB.
  const std::string range =
      "bytes=" + std::to_string(kMiB) + "-" + std::to_string(kMiB + kRangeSize - 1);
  const HeaderLookup rangeHeader = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "Range") return range;
    return std::nullopt;
  };
  for (auto _ : state) {
    const ContentResponse response = server.Handle(uri, rangeHeader);
    benchmark::DoNotOptimize(CopyBody(response, sink));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRangeSize));
}

void Memcpy64MiB(benchmark::State& state) {
  // Skips the first MiB to copy the same bytes that the range request serves.
  const std::byte* source = Fixture().MediaBytes() + kMiB;
  std::vector<std::byte> sink(kRangeSize);
  for (auto _ : state) {
    std::memcpy(sink.data(), source, kRangeSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRangeSize));
}

BENCHMARK(SmallFileRequest);
BENCHMARK(RangeRequest64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arbora
