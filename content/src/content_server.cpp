#include "arbora/content/content_server.h"

#include <string_view>
#include <utility>

#include "arbora/content/byte_range.h"
#include "arbora/content/mime_types.h"
#include "arbora/content/request_path.h"

namespace arbora {
namespace {

constexpr std::string_view kNotFoundText = "File not found";

}  // namespace

ContentServer::ContentServer(FileSystem& files, const AssetBundle& bundle,
                             std::shared_ptr<const MappedFile> bundleMapping, std::string appFolder,
                             std::string contentFolder, std::size_t originLength)
    : files_(files),
      bundle_(bundle),
      bundleMapping_(std::move(bundleMapping)),
      appFolder_(std::move(appFolder)),
      contentFolder_(std::move(contentFolder)),
      originLength_(originLength) {}

ContentResponse ContentServer::Handle(const std::string& uri, const HeaderLookup& header) {
  const std::string_view raw =
      uri.size() > originLength_ ? std::string_view(uri).substr(originLength_) : std::string_view();
  const std::string path = DecodeRequestPath(raw);

  ContentResponse response;
  response.headerLines.emplace_back("Cache-Control: no-store");
  const std::optional<Source> source = Find(path);
  if (!source) {
    response.status = 404;
    response.reason = "Not Found";
    response.body = CopiedBytes(kNotFoundText.data(), kNotFoundText.size());
    return response;
  }

  response.headerLines.push_back("Content-Type: " + MimeTypeForPath(path));
  response.headerLines.emplace_back("Accept-Ranges: bytes");
  if (const std::optional<std::string> range = header("Range")) {
    AnswerRange(response, *source, path, TrimHeaderValue(*range));
    return response;
  }

  response.headerLines.push_back("Content-Length: " + std::to_string(source->total));
  response.status = 200;
  response.reason = "OK";
  if (source->entry != nullptr) {
    response.body = BundleBytes(*source->entry, 0, source->total);
  } else {
    response.body = FileBody{source->folderPath};
  }
  return response;
}

std::optional<ContentServer::Source> ContentServer::Find(const std::string& path) {
  if (const BundleFileEntry* entry = bundle_.FindFile(path)) {
    return Source{entry, {}, entry->size};
  }
  const std::optional<std::string> relative = ContentFolderRelativePath(path);
  if (!relative) return std::nullopt;
  std::string folderPath = appFolder_ + contentFolder_ + *relative;
  if (!files_.FileExists(folderPath)) return std::nullopt;
  // A file that vanished since the existence test has no size to announce.
  const std::int64_t size = files_.FileSize(folderPath);
  if (size < 0) return std::nullopt;
  return Source{nullptr, std::move(folderPath), static_cast<std::uint64_t>(size)};
}

void ContentServer::AnswerRange(ContentResponse& response, const Source& source,
                                const std::string& path, std::string_view rangeValue) {
  const ByteRange range = ParseByteRange(rangeValue, source.total);
  if (!range.satisfiable) {
    response.status = 416;
    response.reason = "Range Not Satisfiable";
    return;
  }
  const std::uint64_t count = range.last - range.first + 1;
  response.headerLines.push_back("Content-Range: bytes " + std::to_string(range.first) + "-" +
                                 std::to_string(range.last) + "/" + std::to_string(source.total));
  response.headerLines.push_back("Content-Length: " + std::to_string(count));
  response.status = 206;
  response.reason = "Partial Content";
  if (source.entry != nullptr) {
    response.body = BundleBytes(*source.entry, range.first, count);
    return;
  }
  if (count == source.total) {
    response.body = FileBody{source.folderPath};
    return;
  }
  // The size is measured afresh for each request while the view keeps the length the file had
  // when it was mapped: a range past that length cannot be served from it.
  std::shared_ptr<const MappedFile> view = MappedView(path, source.folderPath);
  if (!view || range.last >= view->Size()) {
    response.status = 500;
    response.reason = "Internal Server Error";
    return;
  }
  response.body = BytesBody{view->Data() + range.first, static_cast<std::size_t>(count), view};
}

BytesBody ContentServer::BundleBytes(const BundleFileEntry& entry, std::uint64_t first,
                                     std::uint64_t count) const {
  const std::byte* data = bundle_.FileData(entry.offset) + first;
  if (bundleMapping_) return BytesBody{data, static_cast<std::size_t>(count), bundleMapping_};
  return CopiedBytes(data, static_cast<std::size_t>(count));
}

std::shared_ptr<const MappedFile> ContentServer::MappedView(const std::string& path,
                                                            const std::string& folderPath) {
  if (const auto cached = mappedFiles_.find(path); cached != mappedFiles_.end()) {
    return cached->second;
  }
  std::shared_ptr<const MappedFile> view = files_.MapFile(folderPath);
  if (view) mappedFiles_.emplace(path, view);
  return view;
}

void ContentServer::ReleaseMappedFiles() { mappedFiles_.clear(); }

std::size_t ContentServer::MappedFileCount() const { return mappedFiles_.size(); }

}  // namespace arbora
