/*
 * Implements FileSystem directly on POSIX calls, each method working from its path alone with no
 * shared state. ReadFile and MapFile open first and then inspect the descriptor, so type and size
 * belong to the file actually used. PrepareWritableFolder makes missing folders one by one and
 * lets ProbeWrite try a real write, while Failure turns errno into the state the caller sees.
 */
#include "arbora/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "arbora/posix/posix_handles.h"

namespace arbora {
namespace {

class PosixMappedFile final : public MappedFile {
 public:
  PosixMappedFile(void* data, std::uint64_t size) : data_(data), size_(size) {}
  PosixMappedFile(const PosixMappedFile&) = delete;
  PosixMappedFile& operator=(const PosixMappedFile&) = delete;
  // The mapping outlives the descriptor that MapFile opened and ends here, so pointers from Data
  // must not be used afterwards.
  ~PosixMappedFile() override { ::munmap(data_, size_); }
  const std::byte* Data() const override { return static_cast<const std::byte*>(data_); }
  std::uint64_t Size() const override { return size_; }

 private:
  void* data_;
  std::uint64_t size_;
};

}  // namespace

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat info {};
  // Follows links and takes any kind of entry: a folder counts, a dangling link does not.
  return ::stat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t PosixFileSystem::FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

FileRead PosixFileSystem::ReadFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {std::nullopt, std::strerror(errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {std::nullopt, std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) {
    return {std::nullopt, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file"};
  }
  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The file may have shrunk since fstat, so only the bytes actually read are kept.
  content.resize(done);
  return {std::move(content), {}};
}

std::unique_ptr<MappedFile> PosixFileSystem::MapFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  struct stat info {};
  // mmap rejects a length of zero, so an empty file gives null just like one that cannot be
  // opened.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  return std::make_unique<PosixMappedFile>(data, size);
}

bool PosixFileSystem::CreateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat info {};
  // A folder already there, or a link to one, counts as success; any other entry of that name does
  // not.
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

FolderCheck Failure(int error, const std::string& culprit) {
  using State = FolderCheck::State;
  // Stays for errors not listed below, such as EACCES while making a folder.
  State state = State::CannotCreate;
  if (error == EROFS) state = State::ReadOnly;
  if (error == ENOSPC || error == EDQUOT) state = State::Full;
  if (error == ENOTDIR || error == EEXIST) state = State::NotAFolder;
  return {state, culprit, std::strerror(error)};
}

// The probe is larger than a single block, so a disk with only crumbs left counts as full.
constexpr std::size_t kProbeSize = 64 * 1024;

FolderCheck ProbeWrite(const std::string& folder) {
  // mkstemp writes the name it chose over the X characters, and the unlink below needs that name.
  std::string probe = folder + "/.arbora-write-check-XXXXXX";
  const UniqueFd file(::mkstemp(probe.data()));
  if (!file.valid()) {
    const int error = errno;
    FolderCheck check = Failure(error, folder);
    // Here the folder already exists, so a refusal means that it cannot be written, not that it
    // cannot be created.
    if (error == EACCES || error == EPERM) check.state = FolderCheck::State::ReadOnly;
    return check;
  }
  const std::string bytes(kProbeSize, '\0');
  const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
  // A short write sets no errno and is taken as a full disk: 40960 of the 65536 bytes written
  // gives ENOSPC.
  const int error =
      written < 0 ? errno : (written < static_cast<ssize_t>(bytes.size()) ? ENOSPC : 0);
  // Some file systems allocate space late, so a lack of it may show only at fsync. Both errors are
  // saved before unlink can overwrite errno.
  const int synced = error == 0 ? ::fsync(file.get()) : 0;
  const int syncError = synced != 0 ? errno : 0;
  ::unlink(probe.c_str());
  if (error != 0) return Failure(error, folder);
  if (syncError != 0) return Failure(syncError, folder);
  return {};
}

}  // namespace

FolderCheck PosixFileSystem::PrepareWritableFolder(const std::string& path) {
  if (path.empty() || path.front() != '/')
    return {FolderCheck::State::CannotCreate, path, "not an absolute path"};
  // For /a/b the parts tried are /a and then, once find returns npos, /a/b. Searching from end + 1
  // skips the leading slash.
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return {FolderCheck::State::NotAFolder, part, "it is a file"};
      continue;
    }
    if (errno == ENOTDIR) return Failure(ENOTDIR, part);
    // EEXIST means that something took the name after the stat. If it is not a folder, the next
    // part or the final probe fails on it.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Failure(errno, part);
  }
  return ProbeWrite(path);
}

std::vector<std::string> PosixFileSystem::ListDirectory(const std::string& folder) {
  std::vector<std::string> names;
  const UniqueDir listing(::opendir(folder.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

}  // namespace arbora
