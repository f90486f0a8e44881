#include "arbora/posix/posix_confined_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "arbora/posix/posix_handles.h"

namespace arbora {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kCopyChunk = 1 << 20;

FolderStatus StatusOf(int error) {
  switch (error) {
    case ENOENT:
      return FolderStatus::NotFound;
    case ENOTDIR:
      return FolderStatus::NotADirectory;
    case EISDIR:
      return FolderStatus::NotAFile;
    case ELOOP:
      return FolderStatus::NotPlain;
    case ENOTEMPTY:
    case EEXIST:
      return FolderStatus::NotEmpty;
    case EACCES:
    case EPERM:
    case EROFS:
      return FolderStatus::Denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FolderStatus::NoSpace;
    default:
      return FolderStatus::Failed;
  }
}

// What one name inside a folder is, without following it.
FolderStatus Classify(int folder, const std::string& name, EntryKind kind,
                      struct stat* out = nullptr) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return StatusOf(errno);
  if (out != nullptr) *out = info;
  if (S_ISDIR(info.st_mode)) {
    return kind == EntryKind::Directory ? FolderStatus::Ok : FolderStatus::NotAFile;
  }
  if (S_ISREG(info.st_mode)) {
    return kind == EntryKind::File ? FolderStatus::Ok : FolderStatus::NotADirectory;
  }
  return FolderStatus::NotPlain;
}

// Opens the folder reached by the first `depth` names; the root itself may be a link, as it is
// the folder the user was given.
FolderStatus OpenFolder(const std::string& root, const FolderPath& path, std::size_t depth,
                        UniqueFd& folder) {
  UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return StatusOf(errno);
  for (std::size_t i = 0; i < depth; ++i) {
    UniqueFd next(::openat(current.get(), path[i].c_str(), kFolderFlags));
    if (!next.valid()) {
      const int error = errno;
      const FolderStatus status = Classify(current.get(), path[i], EntryKind::Directory);
      return status == FolderStatus::Ok ? StatusOf(error) : status;
    }
    current = std::move(next);
  }
  folder = std::move(current);
  return FolderStatus::Ok;
}

FolderStatus OpenParent(const std::string& root, const FolderPath& path, UniqueFd& parent) {
  if (path.empty()) return FolderStatus::Denied;
  return OpenFolder(root, path, path.size() - 1, parent);
}

FolderStatus WriteAll(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return StatusOf(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return FolderStatus::Ok;
}

FolderStatus ReadAt(int fd, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  bytes.resize(length);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return StatusOf(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return FolderStatus::Ok;
}

FolderStatus RemoveTree(int parent, const std::string& name) {
  UniqueFd folder(::openat(parent, name.c_str(), kFolderFlags));
  if (!folder.valid()) return StatusOf(errno);
  std::vector<std::string> names;
  {
    const UniqueDir listing = ListingOf(folder.get());
    if (!listing) return StatusOf(errno);
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
  }
  FolderStatus status = FolderStatus::Ok;
  for (const std::string& child : names) {
    struct stat info {};
    if (::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const FolderStatus removed =
        S_ISDIR(info.st_mode) ? RemoveTree(folder.get(), child)
                              : (::unlinkat(folder.get(), child.c_str(), 0) == 0 ? FolderStatus::Ok
                                                                                 : StatusOf(errno));
    if (removed != FolderStatus::Ok) status = removed;
  }
  if (status != FolderStatus::Ok) return status;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? FolderStatus::Ok : StatusOf(errno);
}

std::string SwapName() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof text, ".arbora-%08x%08x.swap", random(), random());
  return text;
}

class PosixStagedFile final : public StagedFile {
 public:
  PosixStagedFile(UniqueFd folder, std::string name, std::string swapName, UniqueFd swap)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        swapName_(std::move(swapName)),
        swap_(std::move(swap)) {}
  ~PosixStagedFile() override {
    if (!committed_) ::unlinkat(folder_.get(), swapName_.c_str(), 0);
  }

  FolderStatus Write(std::uint64_t offset, std::string_view bytes) override {
    return WriteAll(swap_.get(), offset, bytes);
  }
  FolderStatus Resize(std::uint64_t size) override {
    return ::ftruncate(swap_.get(), static_cast<off_t>(size)) == 0 ? FolderStatus::Ok
                                                                   : StatusOf(errno);
  }
  std::uint64_t Size() override {
    struct stat info {};
    return ::fstat(swap_.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  FolderStatus Commit() override {
    if (::fsync(swap_.get()) != 0) return StatusOf(errno);
    const FolderStatus target = Classify(folder_.get(), name_, EntryKind::File);
    if (target != FolderStatus::Ok) return target;
    if (::renameat(folder_.get(), swapName_.c_str(), folder_.get(), name_.c_str()) != 0) {
      return StatusOf(errno);
    }
    committed_ = true;
    ::fsync(folder_.get());
    return FolderStatus::Ok;
  }

 private:
  UniqueFd folder_;
  std::string name_;
  std::string swapName_;
  UniqueFd swap_;
  bool committed_ = false;
};

}  // namespace

FolderStatus PosixConfinedFolders::Check(const std::string& root, const FolderPath& path,
                                         EntryKind kind) {
  UniqueFd folder;
  if (path.empty()) {
    return kind == EntryKind::Directory ? OpenFolder(root, path, 0, folder)
                                        : FolderStatus::NotADirectory;
  }
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  return Classify(folder.get(), path.back(), kind);
}

FolderStatus PosixConfinedFolders::Create(const std::string& root, const FolderPath& path,
                                          EntryKind kind) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  const std::string& name = path.back();
  const FolderStatus existing = Classify(folder.get(), name, kind);
  if (existing != FolderStatus::NotFound) return existing;
  if (kind == EntryKind::Directory) {
    if (::mkdirat(folder.get(), name.c_str(), 0777) == 0) return FolderStatus::Ok;
  } else {
    UniqueFd file(::openat(folder.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.valid()) return FolderStatus::Ok;
  }
  // Another writer may have made it meanwhile.
  return errno == EEXIST ? Classify(folder.get(), name, kind) : StatusOf(errno);
}

FolderStatus PosixConfinedFolders::List(const std::string& root, const FolderPath& path,
                                        std::vector<FolderEntry>& entries) {
  UniqueFd folder;
  if (const FolderStatus status = OpenFolder(root, path, path.size(), folder);
      status != FolderStatus::Ok) {
    return status;
  }
  const UniqueDir listing = ListingOf(folder.get());
  if (!listing) return StatusOf(errno);
  entries.clear();
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) entries.push_back({name, EntryKind::Directory});
    if (S_ISREG(info.st_mode)) entries.push_back({name, EntryKind::File});
  }
  return FolderStatus::Ok;
}

FolderStatus PosixConfinedFolders::Remove(const std::string& root, const FolderPath& path,
                                          bool recursive) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  const std::string& name = path.back();
  const FolderStatus kind = Classify(folder.get(), name, EntryKind::Directory);
  if (kind == FolderStatus::NotADirectory) {
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 ? FolderStatus::Ok : StatusOf(errno);
  }
  if (kind != FolderStatus::Ok) return kind;
  if (recursive) return RemoveTree(folder.get(), name);
  return ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 ? FolderStatus::Ok
                                                                   : StatusOf(errno);
}

FolderStatus PosixConfinedFolders::Facts(const std::string& root, const FolderPath& path,
                                         FileFacts& facts) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  struct stat info {};
  if (const FolderStatus status = Classify(folder.get(), path.back(), EntryKind::File, &info);
      status != FolderStatus::Ok) {
    return status;
  }
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.modifiedMs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  return FolderStatus::Ok;
}

FolderStatus PosixConfinedFolders::Read(const std::string& root, const FolderPath& path,
                                        std::uint64_t offset, std::uint64_t length,
                                        std::string& bytes) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  UniqueFd file(::openat(folder.get(), path.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    const int error = errno;
    const FolderStatus status = Classify(folder.get(), path.back(), EntryKind::File);
    return status == FolderStatus::Ok ? StatusOf(error) : status;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return StatusOf(errno);
  if (!S_ISREG(info.st_mode))
    return S_ISDIR(info.st_mode) ? FolderStatus::NotAFile : FolderStatus::NotPlain;
  return ReadAt(file.get(), offset, length, bytes);
}

FolderStatus PosixConfinedFolders::Stage(const std::string& root, const FolderPath& path,
                                         bool keepData, std::unique_ptr<StagedFile>& staged) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  const std::string& name = path.back();
  UniqueFd current(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!current.valid() || ::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    const FolderStatus status = Classify(folder.get(), name, EntryKind::File);
    return status == FolderStatus::Ok ? StatusOf(error) : status;
  }
  const std::string swapName = SwapName();
  UniqueFd swap(::openat(folder.get(), swapName.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!swap.valid()) return StatusOf(errno);
  // The new file keeps the old one's permissions.
  ::fchmod(swap.get(), info.st_mode & 07777);
  auto file = std::make_unique<PosixStagedFile>(std::move(folder), name, swapName, std::move(swap));
  std::string chunk;
  for (std::uint64_t offset = 0; keepData;) {
    if (const FolderStatus status = ReadAt(current.get(), offset, kCopyChunk, chunk);
        status != FolderStatus::Ok) {
      return status;
    }
    if (chunk.empty()) break;
    if (const FolderStatus status = file->Write(offset, chunk); status != FolderStatus::Ok) {
      return status;
    }
    offset += chunk.size();
  }
  staged = std::move(file);
  return FolderStatus::Ok;
}

}  // namespace arbora
