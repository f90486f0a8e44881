/*
 * Finds and maps the asset bundle, then hands out readers and servers that share it. Open returns
 * an object with or without a bundle, so a missing or unmappable one is no failure to the caller.
 * Servers take the file system and the bundle from this object by reference, so it has to outlive
 * them; a ContentReader sees to that by holding a shared pointer to it.
 */
#include "arbora/content/app_content.h"

#include <stdexcept>
#include <utility>

#include "arbora/common/app_layout.h"
#include "arbora/content/content_reader.h"

namespace arbora {
namespace {

using app_layout::kBundleFile;
using app_layout::kContentFolder;

}  // namespace

AppContent::AppContent(Key, std::shared_ptr<FileSystem> files, std::string origin,
                       std::string appFolder)
    : files_(std::move(files)), origin_(std::move(origin)), appFolder_(std::move(appFolder)) {}

std::shared_ptr<const AppContent> AppContent::Open(std::shared_ptr<FileSystem> files,
                                                   std::string origin, std::string appFolder,
                                                   const ContentDiagnostics& diagnostics) {
  auto content = std::make_shared<AppContent>(Key(), std::move(files), std::move(origin),
                                              std::move(appFolder));
  const std::string bundlePath = content->appFolder_ + kContentFolder + kBundleFile;
  if (!content->files_->FileExists(bundlePath)) return content;
  // Kept in the object so that NewServer can share it with servers, whose bundle bodies point into
  // it.
  content->bundleMapping_ = content->files_->MapFile(bundlePath);
  if (!content->bundleMapping_) {
    diagnostics(bundlePath, "cannot be mapped (an empty file or no permission to read it)");
    return content;
  }
  try {
    content->bundle_.AttachMemory(content->bundleMapping_->Data(), content->bundleMapping_->Size());
    content->bundle_.ReadIndex();
  } catch (const std::runtime_error& error) {
    // What was read before the fault still serves.
    diagnostics(bundlePath, error.what());
  }
  return content;
}

std::unique_ptr<MediaResource> AppContent::Resource(const std::string& uri) const {
  // shared_from_this needs a shared_ptr owner, which make_shared in Open provides.
  return std::make_unique<ContentReader>(shared_from_this(), uri);
}

std::unique_ptr<ContentServer> AppContent::NewServer() const {
  return std::make_unique<ContentServer>(*files_, bundle_, bundleMapping_, appFolder_,
                                         kContentFolder, origin_.size());
}

}  // namespace arbora
