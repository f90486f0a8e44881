// Answers requests under the app origin from the asset bundle, then the content folder.
// Thread: UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "arbora/bundle/asset_bundle.h"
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

  ContentResponse Handle(const std::string& uri, const HeaderLookup& header);
  // Unmaps every content-folder file mapped for ranges.
  void ReleaseMappedFiles();
  std::size_t MappedFileCount() const;

 private:
  // Implementation chooses the rest.
};

}  // namespace arbora
