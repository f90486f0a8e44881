// The app's content as a media source reads it: the asset bundle, mapped once, and the content
// folder, answered by the same ContentServer rules as the browser's requests.
// Owner: shared; read-only after Open. Thread: any.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/content/content_server.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/media_content.h"

namespace arbora {

class AppContent final : public MediaContent, public std::enable_shared_from_this<AppContent> {
 public:
  // `origin` is the app origin every URI starts with; `appFolder` ends in '/'. Maps and indexes
  // www/assets.dat when it exists; a defective bundle keeps what was read before the fault, as
  // arbora itself does.
  static std::shared_ptr<const AppContent> Open(std::shared_ptr<FileSystem> files,
                                                std::string origin, std::string appFolder);

  // Only Open makes one.
  class Key {
    friend class AppContent;
    Key() = default;
  };
  AppContent(Key, std::shared_ptr<FileSystem> files, std::string origin, std::string appFolder);
  AppContent(const AppContent&) = delete;
  AppContent& operator=(const AppContent&) = delete;

  // A server of its own for one reader, so that its mapped-file cache goes with the reader and
  // no two threads share one.
  std::unique_ptr<ContentServer> NewServer() const;
  FileSystem& Files() const { return *files_; }
  // The bundle's read-only mapping; empty without one.
  std::span<const std::byte> MappedBundle() const {
    return bundleMapping_
               ? std::span<const std::byte>(bundleMapping_->Data(), bundleMapping_->Size())
               : std::span<const std::byte>();
  }
  const std::string& Origin() const override { return origin_; }
  // A ContentReader over this content.
  std::unique_ptr<MediaResource> Resource(const std::string& uri) const override;

 private:
  std::shared_ptr<FileSystem> files_;
  std::string origin_;
  std::string appFolder_;
  std::shared_ptr<const MappedFile> bundleMapping_;
  AssetBundle bundle_;
};

}  // namespace arbora
