// The app's content, the one owner of it in each process: the asset bundle, mapped once and
// indexed, and the content folder. Every reader (the UI process's scheme, the web process's
// fetch, each media element) answers through a ContentServer of its own made here.
// Owner: shared; read-only after Open. Thread: any; a server it makes may serve several threads
// at once, as the scheme's one server serves all its workers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/content/content_server.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/media_content.h"

namespace arbora {

// Where the content's problems are told (a bundle that cannot be mapped, or whose index is
// defective), with the bundle's path; each process decides who hears of them.
using ContentDiagnostics = std::function<void(const std::string& path, const std::string& problem)>;

class AppContent final : public MediaContent, public std::enable_shared_from_this<AppContent> {
 public:
  // `origin` is the app origin every URI starts with; `appFolder` ends in '/'. Maps and indexes
  // www/assets.dat when it exists; a bundle that cannot be mapped or read is told to
  // `diagnostics`, and a defective one keeps what was read before the fault.
  static std::shared_ptr<const AppContent> Open(std::shared_ptr<FileSystem> files,
                                                std::string origin, std::string appFolder,
                                                const ContentDiagnostics& diagnostics);

  // Only Open makes one.
  class Key {
    friend class AppContent;
    Key() = default;
  };
  AppContent(Key, std::shared_ptr<FileSystem> files, std::string origin, std::string appFolder);
  AppContent(const AppContent&) = delete;
  AppContent& operator=(const AppContent&) = delete;

  // A server of its own for one reader, so that its mapped-file cache goes with the reader; the
  // cache is locked, so the reader's threads may share it.
  std::unique_ptr<ContentServer> NewServer() const;
  FileSystem& Files() const { return *files_; }
  const AssetBundle& Bundle() const { return bundle_; }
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
