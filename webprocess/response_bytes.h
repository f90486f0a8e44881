// The bytes of one content response, read into memory the page owns: the page never sees the
// mapping or the file they come from.
// Owner: the page's response. Thread: the page's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "arbora/platform/web_resource.h"
#include "arbora/posix/posix_handles.h"

namespace arbora {

class ResponseBytes {
 public:
  // A file body is opened now, so later reads see the file that was answered. `released` is a
  // read-only file mapping whose pages may be given back once copied (the bundle): the page
  // holds its copy, and the mapped pages would otherwise count a second time. nullopt when the
  // file cannot be opened.
  static std::optional<ResponseBytes> From(const ResponseBody& body, std::uint64_t size,
                                           std::span<const std::byte> released);

  std::uint64_t Size() const { return size_; }
  // Copies up to target.size() bytes from `offset`; fewer where the body ends (a folder file
  // that shrank ends early); nullopt when the file cannot be read.
  std::optional<std::size_t> CopyTo(std::uint64_t offset, std::span<std::byte> target) const;

 private:
  ResponseBytes(BytesBody bytes, UniqueFd file, std::uint64_t size, bool release)
      : bytes_(std::move(bytes)), file_(std::move(file)), size_(size), release_(release) {}

  BytesBody bytes_;
  UniqueFd file_;
  std::uint64_t size_ = 0;
  bool release_ = false;
};

}  // namespace arbora
