#include "arbora/content/content_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

namespace arbora {

ContentReader::ContentReader(std::shared_ptr<const AppContent> content, const std::string& uri)
    : content_(std::move(content)), server_(content_->NewServer()), uri_(uri) {}

ContentReader::OpenResult ContentReader::Open() {
  // Without a Range header a folder file is only measured, and a bundle file only pointed at.
  const ContentResponse response = server_->Open(uri_);
  if (response.status == 404) return OpenResult::NotFound;
  if (response.status != 200 || !response.contentLength) return OpenResult::Failed;
  size_ = *response.contentLength;
  return OpenResult::Opened;
}

std::optional<std::size_t> ContentReader::Read(std::uint64_t offset, std::span<std::byte> target) {
  if (offset >= size_ || target.empty()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(target.size(), size_ - offset);
  const ContentResponse response = server_->Read(uri_, offset, count);
  // The file shrank below the offset since it was measured.
  if (response.status == 416) return 0;
  if (response.status != 206) return std::nullopt;

  if (const auto* bytes = std::get_if<BytesBody>(&response.body)) {
    if (bytes->size != count) return std::nullopt;
    std::memcpy(target.data(), bytes->data, bytes->size);
    return bytes->size;
  }
  // A range that covers the whole folder file comes back as the file itself.
  if (const auto* file = std::get_if<FileBody>(&response.body)) {
    const std::unique_ptr<MappedFile> view = content_->Files().MapFile(file->path);
    if (!view || view->Size() < offset + count) return std::nullopt;
    std::memcpy(target.data(), view->Data() + offset, static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
  }
  return std::nullopt;
}

}  // namespace arbora
