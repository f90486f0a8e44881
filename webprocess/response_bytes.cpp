/*
 * Serves reads of a response body either from memory or from a file. From settles which of the two
 * it is and fixes the total size; CopyTo then clamps each request to that size and either copies
 * from memory or hands over to ReadFile. A non-empty path_ marks a file body, and its stored
 * device and inode tie later reads to the file first seen. Bytes lying in the releasable mapping
 * are copied slice by slice, with their pages dropped on the way.
 */
#include "response_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "arbora/posix/posix_handles.h"

namespace arbora {
namespace {

constexpr std::size_t kReleaseSlice = std::size_t{1} << 20;

// Whole pages of [data, data + size) are dropped from this process; the page cache keeps them.
void ReleasePages(const std::byte* data, std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Bytes up to the next page boundary, 0 when already aligned. With 4096-byte pages, data 100
  // bytes into a page and size 10000, head is 3996 and length 4096; the partly covered pages at
  // both ends stay.
  const std::size_t head = (page - reinterpret_cast<std::uintptr_t>(data) % page) % page;
  if (size <= head) return;
  const std::size_t length = (size - head) / page * page;
  // The mapping is private and read-only: dropping pages loses nothing.
  if (length > 0) ::madvise(const_cast<std::byte*>(data) + head, length, MADV_DONTNEED);
}

bool Inside(const std::byte* data, std::size_t size, std::span<const std::byte> area) {
  const auto* areaEnd = area.data() + area.size();
  // Compared with the space left, not by adding size to data, so a huge size cannot overflow the
  // pointer.
  return !area.empty() && data >= area.data() && data <= areaEnd &&
         size <= static_cast<std::size_t>(areaEnd - data);
}

}  // namespace

std::optional<ResponseBytes> ResponseBytes::From(const ResponseBody& body, std::uint64_t size,
                                                 std::span<const std::byte> released) {
  if (const auto* bytes = std::get_if<BytesBody>(&body)) {
    // The body's own size counts here; the size argument serves file bodies only.
    return ResponseBytes(*bytes, std::string(), FileIdentity{}, bytes->size,
                         Inside(bytes->data, bytes->size, released));
  }
  if (const auto* file = std::get_if<FileBody>(&body)) {
    const UniqueFd fd(::open(file->path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return std::nullopt;
    return ResponseBytes(BytesBody{}, file->path, FileIdentity{status.st_dev, status.st_ino}, size,
                         false);
  }
  return ResponseBytes(BytesBody{}, std::string(), FileIdentity{}, 0, false);
}

std::optional<std::size_t> ResponseBytes::CopyTo(std::uint64_t offset,
                                                 std::span<std::byte> target) const {
  // Also keeps the subtraction below from wrapping. With size_ 10, offset 8 and a target of 4,
  // count is 2.
  if (offset >= size_) return 0;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(target.size(), size_ - offset));
  if (!path_.empty()) return ReadFile(offset, target.first(count));
  const std::byte* from = bytes_.data + offset;
  if (!release_) {
    std::memcpy(target.data(), from, count);
    return count;
  }
  // In slices, so that the mapped pages of one slice are given back before the next is read.
  for (std::size_t done = 0; done < count;) {
    const std::size_t slice = std::min(kReleaseSlice, count - done);
    std::memcpy(target.data() + done, from + done, slice);
    ReleasePages(from + done, slice);
    done += slice;
  }
  return count;
}

std::optional<std::size_t> ResponseBytes::ReadFile(std::uint64_t offset,
                                                   std::span<std::byte> target) const {
  const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // The opened descriptor is examined, not the path, so the file checked is the one read.
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return std::nullopt;
  // A file replaced since it was answered would mix two files into one body.
  if (status.st_dev != identity_.device || status.st_ino != identity_.inode) return std::nullopt;
  std::size_t done = 0;
  // pread may deliver less than asked, so it is repeated from offset + done until the target is
  // full or the file ends.
  while (done < target.size()) {
    const ssize_t got = ::pread(fd.get(), target.data() + done, target.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // An error discards what earlier rounds read: the caller gets nullopt, not a partial count.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace arbora
