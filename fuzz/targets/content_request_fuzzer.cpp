// Any request under the app origin, with or without a Range header, against a bundle and a
// content folder held in memory. The input is the text after the origin, then optionally a
// line feed and the Range value. Every path the server asks the file system about must lie
// inside the content folder, and every response must agree with its own header lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/content/content_server.h"
#include "fakes/bundle_bytes.h"

namespace {

using arbora::ContentResponse;

constexpr std::string_view kOrigin = "arbora://app/";
constexpr std::string_view kAppFolder = "/app/";
constexpr std::string_view kContentRoot = "/app/www/";
constexpr std::uint64_t kFileSize = 1000;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  __builtin_trap();
}

// Inside the content folder: below its root, with no ".." segment and no byte that a C path
// or another platform would read differently.
void CheckInsideContentFolder(std::string_view path) {
  if (!path.starts_with(kContentRoot)) Fail("path outside the content folder", path);
  if (path.find('\0') != std::string_view::npos) Fail("NUL in a path", path);
  if (path.find('\\') != std::string_view::npos) Fail("backslash in a path", path);
  std::string_view rest = path.substr(kContentRoot.size());
  while (true) {
    const auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") Fail("parent segment in a path", path);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

class BufferFile final : public arbora::MappedFile {
 public:
  explicit BufferFile(std::size_t size) : bytes_(size, std::byte{0x5A}) {}
  const std::byte* Data() const override { return bytes_.data(); }
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  std::vector<std::byte> bytes_;
};

// Every path below the content folder is a file of 1,000 bytes, except names ending in
// "missing" (absent), "empty" (0 bytes) and "grown" (2,000 bytes now, 1,000 when mapped).
class InMemoryFileSystem final : public arbora::FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    CheckInsideContentFolder(path);
    return !path.ends_with("missing");
  }
  bool IsFolder(const std::string& path) override {
    CheckInsideContentFolder(path);
    return path.ends_with("/");
  }
  std::int64_t FileSize(const std::string& path) override {
    CheckInsideContentFolder(path);
    if (path.ends_with("empty")) return 0;
    return path.ends_with("grown") ? 2 * kFileSize : kFileSize;
  }
  arbora::FileRead ReadFile(const std::string& path) override {
    CheckInsideContentFolder(path);
    return {std::nullopt, "not read here"};
  }
  std::unique_ptr<arbora::MappedFile> MapFile(const std::string& path) override {
    CheckInsideContentFolder(path);
    if (path.ends_with("empty")) return nullptr;
    return std::make_unique<BufferFile>(kFileSize);
  }
  bool CreateDirectory(const std::string& path) override { Fail("folder created", path); }
  arbora::FolderCheck PrepareWritableFolder(const std::string& path) override {
    Fail("folder prepared", path);
  }
  std::vector<std::string> ListDirectory(const std::string& folder) override {
    Fail("folder listed", folder);
  }
};

const arbora::AssetBundle& Bundle() {
  static const std::string bytes = arbora::fakes::MakeBundle(
      {{"a.txt", "abc"}, {"media.bin", std::string(kFileSize, 'm')}, {"empty.txt", ""}});
  static const arbora::AssetBundle bundle = [] {
    arbora::AssetBundle read;
    read.AttachMemory(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    read.ReadIndex();
    return read;
  }();
  return bundle;
}

void CheckResponse(const ContentResponse& response) {
  switch (response.status) {
    case 200:
    case 206:
    case 404:
    case 416:
    case 500:
      break;
    default:
      Fail("unexpected status", response.reason);
  }
  if (!response.HeaderBlock().starts_with("Cache-Control: no-store")) {
    Fail("first header line", response.HeaderBlock());
  }
  const std::optional<std::uint64_t> length = response.contentLength;
  if (const auto* bytes = std::get_if<arbora::BytesBody>(&response.body)) {
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < bytes->size; ++i)
      sink = sink ^ static_cast<std::uint8_t>(bytes->data[i]);
    if (response.status != 404 && (!length || *length != bytes->size)) {
      Fail("body size differs from Content-Length", response.HeaderBlock());
    }
  }
  if (const auto* file = std::get_if<arbora::FileBody>(&response.body)) {
    CheckInsideContentFolder(file->path);
  }
  if (response.status == 206) {
    const auto& range = response.contentRange;
    if (!range || range->first > range->last || range->last >= range->total || !length ||
        *length != range->last - range->first + 1) {
      Fail("inconsistent range", response.HeaderBlock());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto feed = input.find('\n');
  const std::string uri = std::string(kOrigin) + std::string(input.substr(0, feed));
  std::optional<std::string> range;
  if (feed != std::string_view::npos) range = std::string(input.substr(feed + 1));

  InMemoryFileSystem files;
  arbora::ContentServer server(files, Bundle(), nullptr, std::string(kAppFolder), "www/",
                               kOrigin.size());
  const arbora::HeaderLookup header = [&range](std::string_view name) {
    return name == "Range" ? range : std::nullopt;
  };
  CheckResponse(server.Handle(uri, header));
  // A second request for the same file takes the mapped-file cache.
  CheckResponse(server.Handle(uri, header));
  return 0;
}
