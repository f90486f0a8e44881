/*
 * Collects output in a temporary file and puts it in place of the destination in one step. The
 * constructor opens the file, the Write methods append through stdio, and Commit must come last;
 * without it the destructor deletes what was written.
 */
#include "io/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace arbora::pack {
namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

[[noreturn]] void FailWithErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

AtomicOutput::AtomicOutput(std::filesystem::path destination)
    : destination_(std::move(destination)) {
  // Same folder as the destination, because rename cannot cross file systems. mkstemp replaces the
  // X's in place, hence the writable, null-terminated copy below.
  std::string pattern = destination_.string() + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) FailWithErrno("cannot create a temporary file beside " + destination_.string());
  temporary_ = name.data();
  // mkstemp makes the file private; a bundle is shipped and read by others.
  ::fchmod(fd, 0644);
  file_.reset(::fdopen(fd, "wb"));
  // The destructor does not run when a constructor throws, so the descriptor and the file are
  // cleaned up here.
  if (!file_) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    FailWithErrno("cannot open " + temporary_);
  }
  // setvbuf has to come before the first write to the stream.
  std::setvbuf(file_.get(), nullptr, _IOFBF, kWriteBuffer);
}

AtomicOutput::~AtomicOutput() {
  if (committed_) return;
  file_.reset();
  ::unlink(temporary_.c_str());
}

void AtomicOutput::Write(const void* data, std::size_t size) {
  // fwrite returns 0 for a size of zero, which would look like a failure.
  if (size != 0 && std::fwrite(data, size, 1, file_.get()) != 1) {
    FailWithErrno("cannot write " + temporary_);
  }
}

void AtomicOutput::WriteU8(std::uint8_t value) { Write(&value, 1); }

void AtomicOutput::WriteU32(std::uint32_t value) {
  unsigned char bytes[4];
  // Fills from the last byte back, giving big-endian order on any host: 0x01020304 is stored as 01
  // 02 03 04.
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
  Write(bytes, sizeof bytes);
}

void AtomicOutput::WriteU64(std::uint64_t value) {
  unsigned char bytes[8];
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
  Write(bytes, sizeof bytes);
}

void AtomicOutput::Commit() {
  // fsync covers just what the kernel holds, so stdio's buffer has to be flushed first.
  if (std::fflush(file_.get()) != 0) FailWithErrno("cannot write " + temporary_);
  if (::fsync(::fileno(file_.get())) != 0) FailWithErrno("cannot sync " + temporary_);
  // Ownership is released first, as the stream may not be closed again even when fclose fails.
  if (std::fclose(file_.release()) != 0) FailWithErrno("cannot close " + temporary_);
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    FailWithErrno("cannot rename " + temporary_ + " to " + destination_.string());
  }
  committed_ = true;
  // The rename itself is durable only once the folder is synced.
  const std::string folder =
      destination_.parent_path().empty() ? "." : destination_.parent_path().string();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace arbora::pack
