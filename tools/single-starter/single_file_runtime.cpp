// The starter of a single-file app: unpacks the app folder appended to this program once into
// the user's cache, under a name that changes with its contents, and becomes the app's arbora
// with the same arguments, so the exit code and signals are the game's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/file_handle.h"
#include "single-starter/single_file_format.h"
#include "single-starter/tar_extract.h"

namespace {

namespace fs = std::filesystem;
using arbora::pack::Descriptor;
using arbora::pack::kTrailerSize;

// What a shell gives for a program that cannot be run.
constexpr int kExitCannotRun = 127;

fs::path CacheRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return fs::path(cache) / "arbora-apps";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw std::runtime_error("HOME is not set");
  return fs::path(home) / ".cache/arbora-apps";
}

arbora::pack::SingleFileTrailer ReadTrailer(int fd) {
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

// Unpacks into a folder of this process's own and renames it into place, so a start beside
// this one, or one killed half-way, never sees half an app.
void Unpack(int fd, const arbora::pack::SingleFileTrailer& trailer, const fs::path& root,
            const fs::path& folder) {
  fs::create_directories(root);
  const std::string prefix = "." + trailer.cacheName + ".";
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
  const fs::path partial = root / (prefix + std::to_string(::getpid()));
  fs::remove_all(partial);
  fs::create_directory(partial);
  try {
    if (::lseek(fd, static_cast<off_t>(trailer.payloadOffset), SEEK_SET) < 0) {
      throw std::runtime_error("this program cannot read itself");
    }
    arbora::pack::ExtractTarGz(fd, partial);
    std::error_code raced;
    fs::rename(partial, folder, raced);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    throw;
  }
  // Another start won the race: its folder is the same app.
  std::error_code ignored;
  fs::remove_all(partial, ignored);
}

int Run(int argc, char** argv) {
  const Descriptor self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (self.Get() < 0) throw std::runtime_error("this program cannot read itself");
  const auto trailer = ReadTrailer(self.Get());
  const fs::path root = CacheRoot();
  const fs::path folder = root / trailer.cacheName;
  if (!fs::exists(folder / "arbora")) Unpack(self.Get(), trailer, root, folder);
  const std::string program = (folder / "arbora").string();
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  throw std::runtime_error(program + " cannot be started");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const fs::filesystem_error& error) {
    std::cerr << "arbora: " << error.path1().string() << ": " << error.code().message() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "arbora: " << error.what() << '\n';
  }
  return kExitCannotRun;
}
