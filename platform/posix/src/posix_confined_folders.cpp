/*
 * Does file work for callers that may touch only what lies below a given root. An operation on a
 * path first opens the folder concerned through OpenFolder or OpenParent, then acts on single
 * names relative to that descriptor, so moving a folder meanwhile cannot redirect it. Changes to a
 * file go through Stage: data collects in a swap file beside the target, Commit renames it over
 * the target, and dropping the object uncommitted removes it. Where notes can be written, a locked
 * note per swap file lets RemoveAbandonedStaging tell live writers from dead ones.
 */
#include "arbora/posix/posix_confined_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "arbora/posix/posix_handles.h"

namespace arbora {
namespace {

// O_NOFOLLOW covers only the last component of what openat is given, so these flags confine a walk
// only when each call gets a single name.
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
    // POSIX lets rmdir report a folder with contents by either of these two codes.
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
  // The status says what is wrong from the caller's side: a regular file asked for as a Directory
  // gives NotADirectory, by which Remove recognises files.
  if (S_ISREG(info.st_mode)) {
    return kind == EntryKind::File ? FolderStatus::Ok : FolderStatus::NotADirectory;
  }
  return S_ISLNK(info.st_mode) ? FolderStatus::NotPlain : FolderStatus::Special;
}

// Opens a regular file for reading. Opening a FIFO or a device may block for good or act on the
// device, so the name is checked first, and the descriptor again in case the entry was swapped
// meanwhile; O_NONBLOCK keeps that open from waiting for a FIFO's writer.
FolderStatus OpenPlainFile(int folder, const std::string& name, UniqueFd& file, struct stat& info) {
  if (const FolderStatus status = Classify(folder, name, EntryKind::File);
      status != FolderStatus::Ok) {
    return status;
  }
  UniqueFd opened(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!opened.valid()) {
    // Save errno before Classify, whose own system call may overwrite it. The entry may have
    // changed since the first check, so it is looked at again: a link there now gives NotPlain,
    // and the saved error decides only if the name still looks like a plain file.
    const int error = errno;
    const FolderStatus status = Classify(folder, name, EntryKind::File);
    return status == FolderStatus::Ok ? StatusOf(error) : status;
  }
  // From here info describes the opened file rather than the name, so callers get the size and
  // mode of the very file they read.
  if (::fstat(opened.get(), &info) != 0) return StatusOf(errno);
  if (S_ISDIR(info.st_mode)) return FolderStatus::NotAFile;
  if (!S_ISREG(info.st_mode)) return FolderStatus::Special;
  // O_NONBLOCK was wanted for the open alone; clearing the status flags leaves an ordinary
  // blocking descriptor.
  if (::fcntl(opened.get(), F_SETFL, 0) != 0) return StatusOf(errno);
  file = std::move(opened);
  return FolderStatus::Ok;
}

// Opens the folder reached by the first `depth` names; the root itself may be a link, as it is
// the folder the user was given.
FolderStatus OpenFolder(const std::string& root, const FolderPath& path, std::size_t depth,
                        UniqueFd& folder) {
  UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return StatusOf(errno);
  // With path {a, b, c} and depth 2 this opens a inside the root, then b inside a; depth 0 yields
  // the root itself. The depth must not exceed path.size().
  for (std::size_t i = 0; i < depth; ++i) {
    UniqueFd next(::openat(current.get(), path[i].c_str(), kFolderFlags));
    if (!next.valid()) {
      const int error = errno;
      // Linux reports a link opened with O_DIRECTORY and O_NOFOLLOW as ENOTDIR, just like a file,
      // so Classify is asked to tell the two apart.
      const FolderStatus status = Classify(current.get(), path[i], EntryKind::Directory);
      return status == FolderStatus::Ok ? StatusOf(error) : status;
    }
    // The assignment closes the folder above, so the walk holds at most two descriptors however
    // deep it goes.
    current = std::move(next);
  }
  folder = std::move(current);
  return FolderStatus::Ok;
}

// Opens the folder holding the last name, so that the caller can act on path.back(). An empty path
// means the root, which has no name to act on; refusing it keeps Create, Remove, Open and Stage
// off the root itself.
FolderStatus OpenParent(const std::string& root, const FolderPath& path, UniqueFd& parent) {
  if (path.empty()) return FolderStatus::Denied;
  return OpenFolder(root, path, path.size() - 1, parent);
}

// pwrite may take fewer bytes than offered, so the loop advances by what was written: if 4 of 10
// bytes at offset 100 go out, the other 6 follow at 104. The explicit offset leaves the file
// position alone, which descriptors from Share have in common with the swap file.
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

// Reads up to `length` bytes and trims the buffer to what was there: 10 bytes asked for at offset
// 95 of a 100-byte file leave 5. An empty result therefore means that the offset is at or past the
// end, which is how Stage ends its copy.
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

// Deletes from the bottom up and goes on after a child that fails, so the last failure is the one
// reported. Links inside are unlinked, not entered: fstatat does not follow them, and O_NOFOLLOW
// refuses one put in a folder's place meanwhile.
FolderStatus RemoveTree(int parent, const std::string& name) {
  UniqueFd folder(::openat(parent, name.c_str(), kFolderFlags));
  if (!folder.valid()) return StatusOf(errno);
  // Names are collected before anything is deleted, since removals can disturb a running readdir.
  // The block also closes the listing before the recursion, which leaves one open descriptor per
  // level.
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
    // An entry that vanished meanwhile needs no removal; if it is still there after all, removing
    // the folder below fails and reports it.
    if (::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const FolderStatus removed =
        S_ISDIR(info.st_mode) ? RemoveTree(folder.get(), child)
                              : (::unlinkat(folder.get(), child.c_str(), 0) == 0 ? FolderStatus::Ok
                                                                                 : StatusOf(errno));
    if (removed != FolderStatus::Ok) status = removed;
  }
  // With a child left, removing the folder would fail as NotEmpty and hide the real cause.
  if (status != FolderStatus::Ok) return status;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? FolderStatus::Ok : StatusOf(errno);
}

// SwapName spells the prefix, suffix and digit count out again in its format string, so change
// them together. A full name has 8 + 16 + 5 = 29 characters.
constexpr std::string_view kSwapPrefix = ".arbora-";
constexpr std::string_view kSwapSuffix = ".swap";
constexpr std::size_t kSwapDigits = 16;

// Two 32-bit random values, each padded to 8 hex digits, make the 16. Uniqueness is not promised:
// Stage creates with O_EXCL and draws again on a clash.
std::string SwapName() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof text, ".arbora-%08x%08x.swap", random(), random());
  return text;
}

// Tests the shape only, so a user's own file can match. Callers need more proof before acting on a
// match: List asks for a note, and RemoveNotedSwap compares device and inode.
bool IsSwapName(std::string_view name) {
  if (name.size() != kSwapPrefix.size() + kSwapDigits + kSwapSuffix.size()) return false;
  if (!name.starts_with(kSwapPrefix) || !name.ends_with(kSwapSuffix)) return false;
  const std::string_view digits = name.substr(kSwapPrefix.size(), kSwapDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The folder of the notes that tell a later run which swap files a writer left behind.
std::string DefaultNotesFolder() {
  // A relative value is ignored: it would depend on the working directory, and a later run might
  // look for the notes elsewhere.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/arbora/staging";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::string(home) + "/.local/state/arbora/staging";
  }
  // An empty folder name turns notes off; WriteNote, HasNote and RemoveAbandonedStaging each test
  // for it.
  return {};
}

void MakeFolders(const std::string& path) {
  // For /a/b/c this makes /a, /a/b and then, when find returns npos and substr takes the whole
  // string, /a/b/c. Starting at 1 skips the leading slash. Results are ignored because the folders
  // may well exist; a real failure shows when WriteNote opens the note.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

// A note names the swap file by device and inode, then the root and the names below it that
// lead to its folder, NUL-separated: it removes only that very file, whatever its name says.
std::string NoteText(const struct stat& swap, const std::string& root, const FolderPath& path) {
  // For path {a, b, f} below /r and a swap file with inode 77 on device 2049, the fields are "2049
  // 77", /r, a and b. The last name is left out, since the swap file lies beside f under the name
  // that the note itself bears.
  std::string text = std::to_string(swap.st_dev) + ' ' + std::to_string(swap.st_ino);
  text += '\0';
  text += root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    text += '\0';
    text += path[i];
  }
  return text;
}

// The writer keeps the note locked while it lives; a lock that can be taken means it is gone.
UniqueFd WriteNote(const std::string& notes, const std::string& name, const std::string& text) {
  if (notes.empty()) return {};
  MakeFolders(notes);
  const std::string path = notes + "/" + name;
  // An invalid result means that there is no note, and Stage then carries on without one.
  UniqueFd note(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!note.valid()) return {};
  // The kernel drops a flock when the last descriptor of that open file closes, even if the
  // process is killed. The returned descriptor must therefore stay open as long as the swap file
  // is in use.
  if (::flock(note.get(), LOCK_EX) != 0 || WriteAll(note.get(), 0, text) != FolderStatus::Ok) {
    ::unlink(path.c_str());
    return {};
  }
  return note;
}

// Looks at the note's presence, not its lock, so List also hides the swap file of a crashed writer
// until it has been cleaned up.
bool HasNote(const std::string& notes, const std::string& name) {
  struct stat info {};
  return !notes.empty() && ::stat((notes + "/" + name).c_str(), &info) == 0;
}

// Removes the swap file a note names; false when it is still there.
bool RemoveNotedSwap(const std::string& name, const std::string& text) {
  std::vector<std::string> fields;
  // Splits at the NULs: field 0 is the identity, 1 the root, and from 2 on come the folder names.
  // At the last field end is npos, and substr takes the rest.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\0', start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A note without both identity and root points to no file; true lets the caller delete it.
  if (fields.size() < 2) return true;
  const std::string_view identity = fields[0];
  const std::size_t space = identity.find(' ');
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  const bool parsed =
      space != std::string_view::npos &&
      std::from_chars(identity.data(), identity.data() + space, device).ec == std::errc() &&
      std::from_chars(identity.data() + space + 1, identity.data() + identity.size(), inode).ec ==
          std::errc();
  if (!parsed) return true;
  // Empty when the swap file lies directly in the root. OpenFolder walks these names as it does
  // for ordinary access, so a folder since replaced by a link is not entered.
  const FolderPath path(fields.begin() + 2, fields.end());
  UniqueFd folder;
  if (OpenFolder(fields[1], path, path.size(), folder) != FolderStatus::Ok) return true;
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  // Inode numbers are unique only within one device, so both must match; another file that has
  // taken the name is left alone.
  const bool ours = S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode;
  // False only when the matching file resists removal, and its note then stays for another run.
  return !ours || ::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

class PosixSharedFile final : public SharedFile {
 public:
  explicit PosixSharedFile(UniqueFd file) : file_(std::move(file)) {}
  // The number is valid only while this object lives, as file_ closes it.
  int Descriptor() const override { return file_.get(); }

 private:
  UniqueFd file_;
};

// One file's replacement in progress. The open folder_ lets Commit and the destructor reach the
// swap file even after the folder is moved, and the lock held through note_ marks the writer as
// alive.
class PosixStagedFile final : public StagedFile {
 public:
  PosixStagedFile(UniqueFd folder, std::string name, std::string swapName, UniqueFd swap)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        swapName_(std::move(swapName)),
        swap_(std::move(swap)) {}
  PosixStagedFile(const PosixStagedFile&) = delete;
  PosixStagedFile& operator=(const PosixStagedFile&) = delete;
  // A swap file that cannot be removed now (its folder became read-only) keeps its note, so that
  // a later run removes it.
  ~PosixStagedFile() override {
    // After a commit the swap name is gone, having become the target, and ENOENT likewise means
    // that nothing is left. This body runs before the members are destroyed, so the note is
    // deleted while its lock is still held.
    const bool gone =
        committed_ || ::unlinkat(folder_.get(), swapName_.c_str(), 0) == 0 || errno == ENOENT;
    if (gone && !notePath_.empty()) ::unlink(notePath_.c_str());
  }

  // Called only with a valid note; otherwise notePath_ stays empty and the destructor has no note
  // to delete.
  void KeepNote(std::string path, UniqueFd note) {
    notePath_ = std::move(path);
    note_ = std::move(note);
  }

  FolderStatus Write(std::uint64_t offset, std::string_view bytes) {
    return WriteAll(swap_.get(), offset, bytes);
  }
  // A second descriptor of the swap file alone: through it the other process reaches neither
  // the folder nor the note, and each side closes its own.
  std::unique_ptr<SharedFile> Share() override {
    UniqueFd copy(::fcntl(swap_.get(), F_DUPFD_CLOEXEC, 0));
    return copy.valid() ? std::make_unique<PosixSharedFile>(std::move(copy)) : nullptr;
  }
  // Growing the file adds zero bytes; shrinking it cuts off the tail.
  FolderStatus Resize(std::uint64_t size) override {
    return ::ftruncate(swap_.get(), static_cast<off_t>(size)) == 0 ? FolderStatus::Ok
                                                                   : StatusOf(errno);
  }
  FolderStatus Commit() override {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing contents.
    if (::fsync(swap_.get()) != 0) return StatusOf(errno);
    // renameat would replace a link or special file without complaint, so the target must still be
    // a plain file. One deleted since Stage gives NotFound and is not recreated.
    const FolderStatus target = Classify(folder_.get(), name_, EntryKind::File);
    if (target != FolderStatus::Ok) return target;
    if (::renameat(folder_.get(), swapName_.c_str(), folder_.get(), name_.c_str()) != 0) {
      return StatusOf(errno);
    }
    // Set only after the rename has succeeded, so that after any earlier failure the destructor
    // still removes the swap file.
    committed_ = true;
    ::fsync(folder_.get());
    return FolderStatus::Ok;
  }

 private:
  UniqueFd folder_;
  std::string name_;
  std::string swapName_;
  UniqueFd swap_;
  std::string notePath_;
  UniqueFd note_;
  bool committed_ = false;
};

}  // namespace

PosixConfinedFolders::PosixConfinedFolders() : notes_(DefaultNotesFolder()) {}

PosixConfinedFolders::PosixConfinedFolders(std::string notes) : notes_(std::move(notes)) {}

FolderStatus PosixConfinedFolders::Check(const std::string& root, const FolderPath& path,
                                         EntryKind kind) {
  UniqueFd folder;
  // The root has no parent folder here in which to classify it, so opening it serves as the check.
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
  // An entry of the right kind already there counts as success; one of another kind returns its
  // own status.
  if (existing != FolderStatus::NotFound) return existing;
  if (kind == EntryKind::Directory) {
    if (::mkdirat(folder.get(), name.c_str(), 0777) == 0) return FolderStatus::Ok;
  } else {
    // O_EXCL makes this fail on an entry that appeared since the check instead of opening it. The
    // descriptor is closed at once, as only the entry is wanted.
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
  // Cleared only once the folder is open, so a failure leaves the caller's list as it was.
  entries.clear();
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The shape test spares ordinary names a stat, and the note test keeps a user's file visible
    // that merely looks like a swap file.
    if (IsSwapName(name) && HasNote(notes_, name)) continue;
    struct stat info {};
    // An entry gone since readdir is skipped. Links and special files match neither test below and
    // so are left out of the listing.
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
  // For this query NotADirectory means a regular file. A link gives NotPlain and is refused,
  // unlike links inside a tree, which RemoveTree unlinks.
  if (kind == FolderStatus::NotADirectory) {
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 ? FolderStatus::Ok : StatusOf(errno);
  }
  if (kind != FolderStatus::Ok) return kind;
  if (recursive) return RemoveTree(folder.get(), name);
  // Without recursive, a folder with contents stays and the result is NotEmpty.
  return ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 ? FolderStatus::Ok
                                                                   : StatusOf(errno);
}

FolderStatus PosixConfinedFolders::Open(const std::string& root, const FolderPath& path,
                                        std::unique_ptr<SharedFile>& file, FileFacts& facts) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  UniqueFd opened;
  struct stat info {};
  if (const FolderStatus status = OpenPlainFile(folder.get(), path.back(), opened, info);
      status != FolderStatus::Ok) {
    return status;
  }
  facts.size = static_cast<std::uint64_t>(info.st_size);
  // Whole milliseconds: 5 s and 250,000,000 ns become 5000 + 250 = 5250.
  facts.modifiedMs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  file = std::make_unique<PosixSharedFile>(std::move(opened));
  return FolderStatus::Ok;
}

FolderStatus PosixConfinedFolders::Stage(const std::string& root, const FolderPath& path,
                                         bool keepData, std::unique_ptr<StagedFile>& staged) {
  UniqueFd folder;
  if (const FolderStatus status = OpenParent(root, path, folder); status != FolderStatus::Ok) {
    return status;
  }
  const std::string& name = path.back();
  UniqueFd current;
  struct stat info {};
  // Needed even when keepData is false: it makes sure that the target is an existing plain file
  // and supplies the permissions for the new one.
  if (const FolderStatus status = OpenPlainFile(folder.get(), name, current, info);
      status != FolderStatus::Ok) {
    return status;
  }
  std::string swapName;
  UniqueFd swap;
  while (!swap.valid()) {
    swapName = SwapName();
    // The swap file lies in the target's own folder because a rename cannot cross file systems.
    // Mode 0600 shuts out other users until the old permissions are applied.
    swap = UniqueFd(::openat(folder.get(), swapName.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!swap.valid() && errno != EEXIST) return StatusOf(errno);
  }
  // The new file keeps the old one's permissions.
  ::fchmod(swap.get(), info.st_mode & 07777);
  struct stat swapInfo {};
  ::fstat(swap.get(), &swapInfo);
  // From here on the object owns the swap file, so an early return below removes it together with
  // its note.
  auto file = std::make_unique<PosixStagedFile>(std::move(folder), name, swapName, std::move(swap));
  if (UniqueFd note = WriteNote(notes_, swapName, NoteText(swapInfo, root, path)); note.valid()) {
    file->KeepNote(notes_ + "/" + swapName, std::move(note));
  }
  std::string chunk;
  // Without keepData the loop does not run and the swap file starts empty. A file of 2.5 MiB is
  // copied in pieces of 1, 1 and 0.5 MiB, and the empty read after them ends the loop.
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

void PosixConfinedFolders::RemoveAbandonedStaging() {
  if (notes_.empty()) return;
  UniqueFd notes(::open(notes_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!notes.valid()) return;
  std::vector<std::string> names;
  {
    const UniqueDir listing = ListingOf(notes.get());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
      // Other files in the notes folder are left alone.
      if (IsSwapName(entry->d_name)) names.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : names) {
    UniqueFd note(::openat(notes.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // A note still locked has a live writer and is skipped, not waited for. Locks taken through
    // separate opens conflict even within one process, so staging under way in this one is spared
    // too.
    if (!note.valid() || ::flock(note.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::string text;
    if (ReadAt(note.get(), 0, 1 << 16, text) != FolderStatus::Ok) continue;
    // The note goes last: if the run is cut off in between, the next one finds the swap file gone
    // and drops the note.
    if (RemoveNotedSwap(name, text)) ::unlinkat(notes.get(), name.c_str(), 0);
  }
}

}  // namespace arbora
