#include "bundle_image_table.h"

#include <fcntl.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "arbora/bundle/resource_frame.h"
#include "arbora/content/mime_types.h"
#include "image_types.h"

namespace arbora {
namespace {

constexpr std::string_view kBundleFolder = "/arbora-bundle/";

// The check reads a page or two for each image while the game starts: it should yield to the
// game's own reads and the page's thread, though not wait for the disk to be idle, which a game
// streaming its music never is.
void LowerPriority() {
  ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7));
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

bool ReadAt(int fd, std::span<std::byte> into, std::uint64_t offset) {
  return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)) ==
         static_cast<ssize_t>(into.size());
}

bool ReadsAsFramed(int fd, std::uint64_t offset, std::uint64_t size) {
  std::array<std::byte, kResourceFrameHeadSize> head{};
  std::array<std::byte, kResourceFrameTail.size()> tail{};
  return offset >= kResourceFrameHeadSize && ReadAt(fd, head, offset - kResourceFrameHeadSize) &&
         ReadAt(fd, tail, offset + size) && IsResourceFrame(head, tail, size);
}

std::string PathFor(std::uint64_t offset, std::string_view suffix) {
  return std::string(kBundleFolder) + std::to_string(offset) + "/image." + std::string(suffix);
}

}  // namespace

UniqueFd OpenMappedBundle(const std::string& bundlePath, const AppContent& content) {
  UniqueFd bundle(::open(bundlePath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!bundle.valid() || ::fstat(bundle.get(), &status) != 0 ||
      static_cast<std::uint64_t>(status.st_size) != content.MappedBundle().size()) {
    return {};
  }
  return bundle;
}

BundleImageTable::BundleImageTable(std::shared_ptr<const AppContent> content,
                                   const std::string& bundlePath)
    : content_(std::move(content)), bundle_(OpenMappedBundle(bundlePath, *content_)) {
  // Its own descriptor: the check reads a few bytes here and there, so no read-ahead.
  if (bundle_.valid()) ::posix_fadvise(bundle_.get(), 0, 0, POSIX_FADV_RANDOM);
}

void BundleImageTable::Start() {
  if (!bundle_.valid() || worker_.joinable()) return;
  worker_ = std::jthread([this](const std::stop_token& stop) { Make(stop); });
}

std::optional<std::string> BundleImageTable::PathOf(std::uint64_t offset,
                                                    std::string_view suffix) const {
  if (!made_.load(std::memory_order_acquire)) return std::nullopt;
  const auto found = paths_.find(offset);
  if (found == paths_.end() || !found->second.ends_with("." + std::string(suffix))) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<ResourceTable::FramedEntry> BundleImageTable::FramedImages(
    const AppContent& content, int bundle, const std::stop_token& stop) {
  const ImageSuffixes suffixes = ResourceImageSuffixes();
  const AssetBundle& files = content.Bundle();
  std::vector<std::pair<const BundleFileEntry*, std::string_view>> images;
  for (const BundleFileEntry& entry : files.Files()) {
    const auto suffix = suffixes.find(MimeTypeForPath(entry.name));
    if (suffix != suffixes.end()) images.emplace_back(&entry, suffix->second);
  }
  // In the file's order, so that the reads go one way over the disk.
  std::sort(images.begin(), images.end(),
            [](const auto& a, const auto& b) { return a.first->offset < b.first->offset; });
  std::vector<ResourceTable::FramedEntry> framed;
  for (const auto& [entry, suffix] : images) {
    if (stop.stop_requested()) break;
    const std::uint64_t offset = files.BlobOffset() + entry->offset;
    if (ReadsAsFramed(bundle, offset, entry->size)) {
      framed.push_back({PathFor(offset, suffix), offset, entry->size});
    }
  }
  return framed;
}

void BundleImageTable::Make(const std::stop_token& stop) {
  LowerPriority();
  std::vector<ResourceTable::FramedEntry> framed = FramedImages(*content_, bundle_.get(), stop);
  // The table's mapping is read as the engine reads an image: ahead.
  ::posix_fadvise(bundle_.get(), 0, 0, POSIX_FADV_NORMAL);
  if (framed.empty() || stop.stop_requested()) return;
  auto table = ResourceTable::MapFramedFile(bundle_.get(), framed);
  if (!table) return;
  for (ResourceTable::FramedEntry& entry : framed) {
    if (table->Holds(entry.name)) paths_.emplace(entry.offset, std::move(entry.name));
  }
  table_ = std::move(table);
  made_.store(true, std::memory_order_release);
}

}  // namespace arbora
