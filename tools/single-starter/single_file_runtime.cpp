// The starter of a single-file app: unpacks the app folder appended to this program into the
// user's cache, under a name that changes with its contents, checks at each start that what it
// unpacked is still whole (unpacking again when not), and becomes the app's arbora with the same
// arguments, so the exit code and signals are the game's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "io/file_handle.h"
#include "player_message.h"
#include "single-starter/sha256.h"
#include "single-starter/single_file_format.h"
#include "single-starter/tar_extract.h"
#include "single-starter/unpacked_stamp.h"

namespace {

namespace fs = std::filesystem;
using arbora::pack::Descriptor;
using arbora::pack::kTrailerSize;
using arbora::pack::SingleFileTrailer;

// What a shell gives for a program that cannot be run.
constexpr int kExitCannotRun = 127;
constexpr std::size_t kReadSize = 1 << 20;
constexpr std::uint64_t kMiB = 1 << 20;

fs::path CacheRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return fs::path(cache) / "arbora-apps";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw std::runtime_error("HOME is not set");
  return fs::path(home) / ".cache/arbora-apps";
}

SingleFileTrailer ReadTrailer(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < kTrailerSize) {
    throw std::runtime_error("no app is appended to this program");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::string bytes(kTrailerSize, '\0');
  if (::pread(fd, bytes.data(), kTrailerSize, static_cast<off_t>(size - kTrailerSize)) !=
      static_cast<ssize_t>(kTrailerSize)) {
    throw std::runtime_error("this program cannot read itself");
  }
  return arbora::pack::DecodeTrailer(bytes, size);
}

// The archive against the digest its cache name ends with, before any of it is used: a file
// damaged in a download or on a disk is refused whole.
void VerifyPayload(int fd, const SingleFileTrailer& trailer) {
  const std::string& name = trailer.cacheName;
  const std::string expected = name.size() > arbora::pack::kCacheNameDigestDigits
                                   ? name.substr(name.size() - arbora::pack::kCacheNameDigestDigits)
                                   : std::string();
  arbora::pack::Sha256 digest;
  std::vector<char> buffer(kReadSize);
  for (std::uint64_t done = 0; done < trailer.payloadSize;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), trailer.payloadSize - done));
    const ssize_t got =
        ::pread(fd, buffer.data(), want, static_cast<off_t>(trailer.payloadOffset + done));
    if (got <= 0) throw std::runtime_error("this program cannot read itself");
    digest.Update(buffer.data(), static_cast<std::size_t>(got));
    done += static_cast<std::uint64_t>(got);
  }
  if (expected.empty() ||
      digest.FinishHex().substr(0, arbora::pack::kCacheNameDigestDigits) != expected) {
    throw std::runtime_error(
        "this file is damaged: the game inside it does not match its own check. Download or "
        "copy the game again.");
  }
}

// gzip ends with the unpacked size modulo 4 GiB: enough to tell a player how much room to make.
std::uint64_t UnpackedSize(int fd, const SingleFileTrailer& trailer) {
  unsigned char bytes[4] = {};
  if (trailer.payloadSize < sizeof bytes ||
      ::pread(fd, bytes, sizeof bytes,
              static_cast<off_t>(trailer.payloadOffset + trailer.payloadSize - sizeof bytes)) !=
          static_cast<ssize_t>(sizeof bytes)) {
    return 0;
  }
  return std::uint64_t{bytes[0]} | (std::uint64_t{bytes[1]} << 8) |
         (std::uint64_t{bytes[2]} << 16) | (std::uint64_t{bytes[3]} << 24);
}

fs::path NearestExisting(fs::path path) {
  std::error_code error;
  while (!fs::is_directory(path, error) && path.has_relative_path()) path = path.parent_path();
  return path;
}

[[noreturn]] void NoSpace(const fs::path& root, std::uint64_t needed) {
  throw std::runtime_error(
      "there is no space left on the disk of " + NearestExisting(root).string() +
      " to unpack this game (it needs about " + std::to_string(needed / kMiB + 1) +
      " MiB there). Free some space on that disk, or start the game with XDG_CACHE_HOME set to a "
      "folder on a disk with room.");
}

bool OnNoexecMount(const fs::path& path) {
  struct statvfs info {};
  return ::statvfs(NearestExisting(path).c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) != 0;
}

[[noreturn]] void Noexec(const fs::path& root) {
  throw std::runtime_error(
      NearestExisting(root).string() +
      " is on a disk that does not let programs run (it is mounted noexec), so the game cannot "
      "start from there. Start it with XDG_CACHE_HOME set to a folder on a disk that does.");
}

// Starts that find the cache damaged at the same time unpack it once, one after the other.
class CacheLock {
 public:
  explicit CacheLock(const fs::path& root)
      : folder_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (folder_.Get() >= 0 && ::flock(folder_.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  Descriptor folder_;
};

void RemoveOwnLeftovers(const fs::path& root, const std::string& prefix) {
  // What a start killed half-way left: its process is gone.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// Unpacks into a folder of this process's own, records what it unpacked, and renames it into
// place (a damaged copy moved aside first), so no start ever sees half an app.
void Unpack(int fd, const SingleFileTrailer& trailer, const fs::path& root,
            const fs::path& folder) {
  const std::string prefix = "." + trailer.cacheName + ".";
  RemoveOwnLeftovers(root, prefix);
  const fs::path partial = root / (prefix + std::to_string(::getpid()));
  const fs::path damaged = root / (prefix + std::to_string(::getpid()) + "-damaged");
  try {
    fs::remove_all(partial);
    fs::create_directory(partial);
    if (::lseek(fd, static_cast<off_t>(trailer.payloadOffset), SEEK_SET) < 0) {
      throw std::runtime_error("this program cannot read itself");
    }
    arbora::pack::UnpackedStamp stamp;
    arbora::pack::ExtractTarGz(
        fd, partial, [&stamp](const arbora::pack::UnpackedEntry& entry) { stamp.Add(entry); });
    stamp.Write(partial);
    std::error_code absent;
    fs::rename(folder, damaged, absent);
    fs::rename(partial, folder);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(damaged, ignored);
}

// Makes sure `folder` holds the whole game, unpacking it when it does not.
void Prepare(int fd, const SingleFileTrailer& trailer, const fs::path& root,
             const fs::path& folder) {
  try {
    fs::create_directories(root);
    const CacheLock lock(root);
    std::error_code error;
    const bool unpacked = fs::exists(folder, error);
    const std::optional<std::string> damage =
        unpacked ? arbora::pack::UnpackedStamp::FindDamage(folder) : std::nullopt;
    if (unpacked && !damage) return;
    if (OnNoexecMount(root)) Noexec(root);
    VerifyPayload(fd, trailer);
    struct statvfs disk {};
    const std::uint64_t needed = UnpackedSize(fd, trailer);
    if (::statvfs(root.c_str(), &disk) == 0 &&
        std::uint64_t{disk.f_bavail} * disk.f_frsize < needed) {
      NoSpace(root, needed);
    }
    Unpack(fd, trailer, root, folder);
    if (damage) {
      std::cerr << "arbora: the game unpacked in " << folder.string() << " was damaged (" << *damage
                << "); it has been unpacked again\n";
    }
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_space_on_device || error.code().value() == EDQUOT) {
      NoSpace(root, UnpackedSize(fd, trailer));
    }
    throw;
  }
}

int Run(int argc, char** argv) {
  const Descriptor self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (self.Get() < 0) throw std::runtime_error("this program cannot read itself");
  const auto trailer = ReadTrailer(self.Get());
  const fs::path root = CacheRoot();
  const fs::path folder = root / trailer.cacheName;
  Prepare(self.Get(), trailer, root, folder);
  const std::string program = (folder / "arbora").string();
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  const int failure = errno;
  if (OnNoexecMount(root)) Noexec(root);
  throw std::runtime_error(program + " cannot be started: " + std::strerror(failure));
}

// On stderr and, for a player who started the file from a file manager, in a window.
int CannotStart(const std::string& why) {
  std::cerr << "arbora: " << why << '\n';
  ShowWithMessageProgram("This game cannot start", why.c_str());
  return kExitCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const fs::filesystem_error& error) {
    return CannotStart(error.path1().string() + ": " + error.code().message());
  } catch (const std::exception& error) {
    return CannotStart(error.what());
  }
}
