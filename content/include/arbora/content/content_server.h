// Answers requests under the app origin from the asset bundle, then the content folder.
// Owner: the reader it was made for (AppContent::NewServer): the UI process's scheme, the web
// process's fetch, each media element. Thread: any, several at once (the cache of mapped files
// is locked); the bundle and the file system it reads must bear that too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/content/byte_range.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/web_resource.h"

namespace arbora {

using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

class ContentServer {
 public:
  // `bundleMapping` (may be null) keeps the bundle's bytes alive for bodies served straight
  // from it; without it bundle bodies are copied. `originLength` is the byte length of the
  // origin every request URI starts with.
  ContentServer(FileSystem& files, const AssetBundle& bundle,
                std::shared_ptr<const MappedFile> bundleMapping, std::string appFolder,
                std::string contentFolder, std::size_t originLength);

  // The request URI's fragment is never part of the name; its query is, unless no file has the
  // full name. A name that is empty or ends in "/" asks for that folder's "index.html".
  ContentResponse Handle(const std::string& uri, const HeaderLookup& header);
  // The same for a request of `method`: a HEAD gets the GET's status and headers, Content-Length
  // included, without the body, as an http server answers it.
  ContentResponse Handle(std::string_view method, const std::string& uri,
                         const HeaderLookup& header);
  // What Handle answers without a Range header: the whole file, or 404.
  ContentResponse Open(const std::string& uri);
  // What Handle answers for `count` bytes from `first`: 206, 416 (also for an empty or
  // reversed range), 500 or 404.
  ContentResponse Read(const std::string& uri, std::uint64_t first, std::uint64_t count);
  // The name of the file Handle would serve for `uri`, or nullopt when it would answer 404.
  std::optional<std::string> FoundName(const std::string& uri);
  // Unmaps every content-folder file mapped for ranges.
  void ReleaseMappedFiles();
  std::size_t MappedFileCount() const;

 private:
  // Where a found file's bytes come from: a bundle entry, else a content-folder path.
  struct Source {
    std::string name;
    const BundleFileEntry* entry = nullptr;
    std::string folderPath;
    std::uint64_t total = 0;
  };

  std::optional<Source> Locate(const std::string& uri);
  std::optional<Source> Find(const std::string& path);
  std::optional<Source> FindFile(const std::string& path);
  static ContentResponse NotFound();
  ContentResponse AnswerWhole(const Source& source) const;
  ContentResponse AnswerRange(const Source& source, const ByteRange& range);
  BytesBody BundleBytes(const BundleFileEntry& entry, std::uint64_t first,
                        std::uint64_t count) const;
  std::shared_ptr<const MappedFile> MappedView(const std::string& path,
                                               const std::string& folderPath);

  FileSystem& files_;
  const AssetBundle& bundle_;
  std::shared_ptr<const MappedFile> bundleMapping_;
  std::string appFolder_;
  std::string contentFolder_;
  std::size_t originLength_;
  mutable std::mutex mappedMutex_;
  // Keyed by decoded request path; a mapping stays alive while a response still uses it.
  std::map<std::string, std::shared_ptr<const MappedFile>, std::less<>> mappedFiles_;
};

}  // namespace arbora
