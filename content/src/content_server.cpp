/*
 * Turns a request URI into a found file, and that file into a response. Handle, Open, Read and
 * FoundName share Locate, so they agree on which file a URI names: Locate picks the names to try,
 * Find adds the index file, and FindFile asks the bundle, then the content folder. The resulting
 * Source goes to AnswerWhole or AnswerRange. Files are looked up afresh on each call; the state
 * that changes between requests is the map of mapped files, guarded by mappedMutex_.
 */
#include "arbora/content/content_server.h"

#include <string_view>
#include <utility>
#include <variant>

#include "arbora/content/byte_range.h"
#include "arbora/content/mime_types.h"
#include "arbora/content/request_path.h"

namespace arbora {
namespace {

constexpr std::string_view kNotFoundText = "File not found";
constexpr const char* kFolderIndex = "index.html";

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
  const std::optional<Source> source = Locate(uri);
  if (!source) return NotFound();
  if (const std::optional<std::string> range = header("Range")) {
    return AnswerRange(*source, ParseByteRange(TrimHeaderValue(*range), source->total));
  }
  return AnswerWhole(*source);
}

ContentResponse ContentServer::Handle(std::string_view method, const std::string& uri,
                                      const HeaderLookup& header) {
  ContentResponse response = Handle(uri, header);
  // Only the body is dropped, after the full answer has been built. The comparison is
  // case-sensitive, and other methods are answered like a GET.
  if (method == "HEAD") response.body = std::monostate{};
  return response;
}

ContentResponse ContentServer::Open(const std::string& uri) {
  const std::optional<Source> source = Locate(uri);
  return source ? AnswerWhole(*source) : NotFound();
}

ContentResponse ContentServer::Read(const std::string& uri, std::uint64_t first,
                                    std::uint64_t count) {
  const std::optional<Source> source = Locate(uri);
  if (!source) return NotFound();
  // The order matters: first < total keeps the subtraction from wrapping, and comparing with the
  // remainder avoids an overflow in first + count. With total 10, first 8 and count 3, 3 exceeds
  // the remaining 2 and the answer is 416.
  const bool inside = count > 0 && first < source->total && count <= source->total - first;
  return AnswerRange(*source, inside ? ByteRange{true, first, first + count - 1} : ByteRange{});
}

ContentResponse ContentServer::NotFound() {
  ContentResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.body = CopiedBytes(kNotFoundText.data(), kNotFoundText.size());
  return response;
}

ContentResponse ContentServer::AnswerWhole(const Source& source) const {
  ContentResponse response;
  response.contentType = MimeTypeForPath(source.name);
  response.contentLength = source.total;
  response.status = 200;
  response.reason = "OK";
  if (source.entry != nullptr) {
    response.body = BundleBytes(*source.entry, 0, source.total);
  } else {
    response.body = FileBody{source.folderPath};
  }
  return response;
}

std::optional<std::string> ContentServer::FoundName(const std::string& uri) {
  const std::optional<Source> source = Locate(uri);
  if (!source) return std::nullopt;
  return source->name;
}

// A web server never sees the fragment, and reads the query as a parameter, not as part of the
// file name; a stored name holding "?" still wins, as it always did.
std::optional<ContentServer::Source> ContentServer::Locate(const std::string& uri) {
  std::string_view raw =
      uri.size() > originLength_ ? std::string_view(uri).substr(originLength_) : std::string_view();
  // Cut before decoding, so a "%23" in the name still becomes a '#' that belongs to it.
  raw = raw.substr(0, raw.find('#'));
  if (std::optional<Source> source = Find(DecodeRequestPath(raw))) return source;
  // Searched in the raw text, so an encoded "%3F" never starts a query. "app.js?v=2" is tried
  // under its full name first, then as "app.js", whose name also gives the content type.
  const auto query = raw.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  return Find(DecodeRequestPath(raw.substr(0, query)));
}

std::optional<ContentServer::Source> ContentServer::Find(const std::string& path) {
  if (path.empty() || path.ends_with('/')) return FindFile(path + kFolderIndex);
  return FindFile(path);
}

std::optional<ContentServer::Source> ContentServer::FindFile(const std::string& path) {
  // The bundle wins over a folder file of the same name, and is asked with the path exactly as
  // decoded.
  if (const BundleFileEntry* entry = bundle_.FindFile(path)) {
    return Source{path, entry, {}, entry->size};
  }
  const std::optional<std::string> relative = ContentFolderRelativePath(path);
  if (!relative) return std::nullopt;
  std::string folderPath = appFolder_ + contentFolder_ + *relative;
  // A folder has no bytes to serve; its index is asked for with a closing "/".
  if (!files_.FileExists(folderPath) || files_.IsFolder(folderPath)) return std::nullopt;
  // A file that vanished since the existence test has no size to announce.
  const std::int64_t size = files_.FileSize(folderPath);
  if (size < 0) return std::nullopt;
  // The name stays the decoded path rather than the folder path: it selects the content type and
  // is the key in mappedFiles_.
  return Source{path, nullptr, std::move(folderPath), static_cast<std::uint64_t>(size)};
}

// A satisfiable range must keep first <= last < total, as ParseByteRange and Read both ensure;
// bundle bytes are addressed without another check.
ContentResponse ContentServer::AnswerRange(const Source& source, const ByteRange& range) {
  ContentResponse response;
  response.contentType = MimeTypeForPath(source.name);
  if (!range.satisfiable) {
    response.status = 416;
    response.reason = "Range Not Satisfiable";
    return response;
  }
  // Both ends are inclusive: 0 to 99 is 100 bytes.
  const std::uint64_t count = range.last - range.first + 1;
  response.contentRange = ContentRange{range.first, range.last, source.total};
  response.contentLength = count;
  response.status = 206;
  response.reason = "Partial Content";
  if (source.entry != nullptr) {
    response.body = BundleBytes(*source.entry, range.first, count);
    return response;
  }
  // Only a range from 0 to the last byte has this length, so the file can be named without an
  // offset and needs no mapping. ContentReader::Read handles this kind of body separately.
  if (count == source.total) {
    response.body = FileBody{source.folderPath};
    return response;
  }
  // The size is measured afresh for each request while the view keeps the length the file had
  // when it was mapped: a range past that length cannot be served from it.
  std::shared_ptr<const MappedFile> view = MappedView(source.name, source.folderPath);
  if (!view || range.last >= view->Size()) {
    response.status = 500;
    response.reason = "Internal Server Error";
    return response;
  }
  // The body points into the mapping and holds a share of it, so the bytes outlast a call to
  // ReleaseMappedFiles.
  response.body = BytesBody{view->Data() + range.first, static_cast<std::size_t>(count), view};
  return response;
}

BytesBody ContentServer::BundleBytes(const BundleFileEntry& entry, std::uint64_t first,
                                     std::uint64_t count) const {
  const std::byte* data = bundle_.FileData(entry.offset) + first;
  if (bundleMapping_) return BytesBody{data, static_cast<std::size_t>(count), bundleMapping_};
  return CopiedBytes(data, static_cast<std::size_t>(count));
}

std::shared_ptr<const MappedFile> ContentServer::MappedView(const std::string& path,
                                                            const std::string& folderPath) {
  {
    const std::lock_guard lock(mappedMutex_);
    if (const auto cached = mappedFiles_.find(path); cached != mappedFiles_.end()) {
      return cached->second;
    }
  }
  // Mapped unlocked, so that a slow disk holds up no other request; when two requests map the
  // same file at once, the first mapping kept serves both.
  std::shared_ptr<const MappedFile> view = files_.MapFile(folderPath);
  // A failed mapping is not remembered, so the next request for the file tries again.
  if (!view) return view;
  const std::lock_guard lock(mappedMutex_);
  // emplace leaves an existing entry in place, so the entry it returns is used, not the local
  // view, which has been moved from.
  return mappedFiles_.emplace(path, std::move(view)).first->second;
}

void ContentServer::ReleaseMappedFiles() {
  // Declared outside the locked block, so the mappings are let go after the mutex is released and
  // unmapping holds up no request.
  std::map<std::string, std::shared_ptr<const MappedFile>, std::less<>> released;
  {
    const std::lock_guard lock(mappedMutex_);
    released.swap(mappedFiles_);
  }
}

std::size_t ContentServer::MappedFileCount() const {
  const std::lock_guard lock(mappedMutex_);
  return mappedFiles_.size();
}

}  // namespace arbora
