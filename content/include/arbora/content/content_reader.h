// Random access to one resource under the app origin, through the content server's Open and
// Read, so that a media file is never read whole and a seek reads only what follows it.
// Owner: one per media source. Thread: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "arbora/content/app_content.h"
#include "arbora/content/content_server.h"
#include "arbora/platform/media_content.h"

namespace arbora {

class ContentReader final : public MediaResource {
 public:
  // `uri` is the full URI under the origin, looked up as the content server looks up requests.
  ContentReader(std::shared_ptr<const AppContent> content, const std::string& uri);

  // Learns the resource's length without reading its bytes.
  OpenResult Open() override;
  std::uint64_t Size() const override { return size_; }
  // Copies up to target.size() bytes starting at `offset`; 0 at or past the end (also when the
  // file shrank since Open); nullopt when the bytes cannot be had.
  std::optional<std::size_t> Read(std::uint64_t offset, std::span<std::byte> target) override;

 private:
  std::shared_ptr<const AppContent> content_;
  std::unique_ptr<ContentServer> server_;
  std::string uri_;
  std::uint64_t size_ = 0;
};

}  // namespace arbora
