// The POSIX handles of this backend, each closed by its owner.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace arbora {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  // Don't retry close on EINTR: the descriptor is gone either way on Linux.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
// An open folder listing.
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A listing of an open folder; its descriptor stays the caller's. Null on failure.
inline UniqueDir ListingOf(int folder) {
  UniqueFd copy(::dup(folder));
  if (!copy.valid()) return nullptr;
  UniqueDir listing(::fdopendir(copy.get()));
  // The listing owns the copy from here on.
  if (listing) copy.release();
  return listing;
}

}  // namespace arbora
