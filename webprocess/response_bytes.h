// The bytes of one content response, read into memory the page owns: the page never sees the
// mapping or the file they come from.
// Owner: the page's response. Thread: the page's thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "arbora/platform/web_resource.h"

namespace arbora {

class ResponseBytes {
 public:
  // A file body is checked now and noted by its identity; it is opened again for each read, so
  // that no descriptor waits on the page's garbage collector. `released` is a read-only file
  // mapping whose pages may be given back once copied (the bundle): the page holds its copy,
  // and the mapped pages would otherwise count a second time. nullopt when the file cannot be
  // opened.
  static std::optional<ResponseBytes> From(const ResponseBody& body, std::uint64_t size,
                                           std::span<const std::byte> released);

  std::uint64_t Size() const { return size_; }
  // Copies up to target.size() bytes from `offset`; fewer where the body ends (a folder file
  // that shrank ends early); nullopt when the file cannot be read or is no longer the file
  // that was answered.
  std::optional<std::size_t> CopyTo(std::uint64_t offset, std::span<std::byte> target) const;

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
  };

  ResponseBytes(BytesBody bytes, std::string path, FileIdentity identity, std::uint64_t size,
                bool release)
      : bytes_(std::move(bytes)),
        path_(std::move(path)),
        identity_(identity),
        size_(size),
        release_(release) {}

  std::optional<std::size_t> ReadFile(std::uint64_t offset, std::span<std::byte> target) const;

  BytesBody bytes_;
  std::string path_;
  FileIdentity identity_;
  std::uint64_t size_ = 0;
  bool release_ = false;
};

}  // namespace arbora
