// The bundle's images behind one table, made on a thread of its own once the first page is loaded
// (so that its reads do not hold up the first frame): the frame around each image file is read (its
// head and tail, a page or two from the disk, at idle priority), then the whole bundle is mapped
// once behind a table naming the images in their frames. An image is then answered with no work on
// the page's thread but a lookup. Until the table is made, and for an image it does not name (a
// bundle of an older packer has no frames), the caller maps the image alone. Owner: ImageRequests.
// Thread: made, asked and dropped on the page's thread; checks and maps on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "arbora/content/app_content.h"
#include "arbora/posix/posix_handles.h"
#include "resource_table.h"

namespace arbora {

// The bundle at `bundlePath` opened again, when it is still the file `content` mapped (another
// file there now would answer other bytes); invalid otherwise.
UniqueFd OpenMappedBundle(const std::string& bundlePath, const AppContent& content);

class BundleImageTable {
 public:
  // `bundlePath` is the bundle `content` mapped; nothing is made when another file is there now.
  BundleImageTable(std::shared_ptr<const AppContent> content, const std::string& bundlePath);
  // Starts the check and the table, once.
  void Start();
  // Stops the check between two files and waits for it.
  ~BundleImageTable() = default;
  BundleImageTable(const BundleImageTable&) = delete;
  BundleImageTable& operator=(const BundleImageTable&) = delete;

  // The image files of `content`'s bundle, open as `bundle`, whose frames are in place, each
  // named by its resource path; in the file's order. Stops early, with what it found, on `stop`.
  static std::vector<ResourceTable::FramedEntry> FramedImages(const AppContent& content, int bundle,
                                                              const std::stop_token& stop);

  // The resource path of the image file at `offset` of the bundle, once the table names it, with
  // the name's suffix `suffix`.
  std::optional<std::string> PathOf(std::uint64_t offset, std::string_view suffix) const;

 private:
  void Make(const std::stop_token& stop);

  std::shared_ptr<const AppContent> content_;
  UniqueFd bundle_;
  // Written by the thread before `made_` is set, read only after.
  std::unique_ptr<ResourceTable> table_;
  std::unordered_map<std::uint64_t, std::string> paths_;
  std::atomic<bool> made_ = false;
  // Last, so that it is stopped and joined before the members it uses go.
  std::jthread worker_;
};

}  // namespace arbora
