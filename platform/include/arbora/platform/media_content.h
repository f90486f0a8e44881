// What a media element reads under the app origin: one resource at a time, at random, so that a
// media file is never read whole and a seek reads only what follows it.
// Owner: shared; a resource belongs to the one element reading it. Thread: any, one resource on
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace arbora {

class MediaResource {
 public:
  enum class OpenResult { Opened, NotFound, Failed };

  virtual ~MediaResource() = default;
  // Learns the resource's length without reading its bytes.
  virtual OpenResult Open() = 0;
  virtual std::uint64_t Size() const = 0;
  // Copies up to target.size() bytes starting at `offset`; 0 at or past the end; nullopt when
  // the bytes cannot be had.
  virtual std::optional<std::size_t> Read(std::uint64_t offset, std::span<std::byte> target) = 0;
};

class MediaContent {
 public:
  virtual ~MediaContent() = default;
  // Every URI this content answers starts with it.
  virtual const std::string& Origin() const = 0;
  // A reader of its own for the full URI `uri`, not yet opened.
  virtual std::unique_ptr<MediaResource> Resource(const std::string& uri) const = 0;
};

}  // namespace arbora
