#include "single-starter/tar_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/file_handle.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kCopyBlocks = 2048;
using Block = std::array<char, kBlock>;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzHandle = std::unique_ptr<gzFile_s, GzCloser>;

[[noreturn]] void Damaged(const std::string& what) {
  throw std::runtime_error("the app's archive is damaged: " + what);
}

void Read(gzFile in, char* data, std::size_t size) {
  while (size > 0) {
    const int got = gzread(in, data, static_cast<unsigned>(size));
    if (got <= 0) Damaged("it ends early");
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::string_view Field(const Block& block, std::size_t offset, std::size_t size) {
  const std::string_view field(block.data() + offset, size);
  return field.substr(0, field.find('\0'));
}

std::uint64_t Octal(const Block& block, std::size_t offset, std::size_t size) {
  if ((static_cast<unsigned char>(block[offset]) & 0x80u) != 0) Damaged("a file is too large");
  std::uint64_t value = 0;
  for (const char c : Field(block, offset, size)) {
    if (c == ' ') continue;
    if (c < '0' || c > '7') Damaged("a number is not octal");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The entry's path below the destination; refuses absolute names and "..".
fs::path Relative(const std::string& name) {
  fs::path relative;
  for (const fs::path& part : fs::path(name)) {
    if (part == "..") throw std::runtime_error("the app's archive names a path outside: " + name);
    if (part.empty() || part == "." || part == "/") continue;
    relative /= part;
  }
  return relative;
}

bool AllZero(const Block& block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

// The header's own sum, counted with its checksum field as spaces.
void CheckHeaderSum(const Block& header) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  }
  if (Octal(header, 148, 8) != sum) Damaged("a header does not match its checksum");
}

// Reads past the end blocks to the end of the gzip stream, where zlib checks its CRC and length.
void ReadToEnd(gzFile in, std::vector<char>& buffer) {
  for (;;) {
    const int got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    int error = Z_OK;
    // A stream cut short or with a wrong length ends in a plain 0, the error kept aside.
    if (got < 0 || (got == 0 && (gzerror(in, &error), error != Z_OK))) {
      Damaged("it does not match its own check");
    }
    if (got == 0) return;
  }
}

[[noreturn]] void CannotWrite(const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), path.string());
}

// The data of a long name entry.
std::string ReadLongText(gzFile in, std::uint64_t size) {
  std::string text(((size + kBlock - 1) / kBlock) * kBlock, '\0');
  Read(in, text.data(), text.size());
  text.resize(size);
  return text.substr(0, text.find('\0'));
}

// Copies through `buffer`, whole blocks of the archive at a time; returns the bytes' crc32.
std::uint32_t ReadFile(gzFile in, const fs::path& path, std::uint64_t size, std::uint64_t mode,
                       std::vector<char>& buffer) {
  const Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode & 07777u)));
  if (out.Get() < 0) CannotWrite(path);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    Read(in, buffer.data(), (used + kBlock - 1) / kBlock * kBlock);
    const ssize_t written = ::write(out.Get(), buffer.data(), used);
    if (written != static_cast<ssize_t>(used)) {
      // A short write is a full disk that write() reported as a count.
      if (written >= 0) errno = ENOSPC;
      CannotWrite(path);
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(used));
    left -= used;
  }
  // The umask must not take the execute bits the archive gives.
  if (::fchmod(out.Get(), static_cast<mode_t>(mode & 07777u)) != 0) CannotWrite(path);
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

void ExtractTarGz(int fd, const fs::path& destination,
                  const std::function<void(const UnpackedEntry&)>& unpacked) {
  const int copy = ::dup(fd);
  GzHandle in(copy < 0 ? nullptr : gzdopen(copy, "rb"));
  if (!in) {
    if (copy >= 0) ::close(copy);
    throw std::runtime_error("the app's archive cannot be read");
  }
  std::string longName;
  std::string longLink;
  // The engine's libraries in a fixed runtime are tens of megabytes each.
  std::vector<char> buffer(kCopyBlocks * kBlock);
  for (;;) {
    Block header;
    Read(in.get(), header.data(), kBlock);
    if (gzdirect(in.get()) != 0) Damaged("it is not compressed");
    if (AllZero(header)) break;  // the end's zero blocks
    CheckHeaderSum(header);
    const std::uint64_t size = Octal(header, 124, 12);
    const char type = header[156];
    if (type == 'L' || type == 'K') {
      (type == 'L' ? longName : longLink) = ReadLongText(in.get(), size);
      continue;
    }
    std::string name(Field(header, 0, 100));
    // POSIX ustar splits long names ("ustar\0"); GNU's own header ("ustar ") keeps other
    // fields there.
    if (Field(header, 257, 6) == "ustar" && !Field(header, 345, 155).empty()) {
      std::string prefixed(Field(header, 345, 155));
      prefixed += '/';
      prefixed += name;
      name = std::move(prefixed);
    }
    if (!longName.empty()) name = std::move(longName);
    const std::string link = longLink.empty() ? std::string(Field(header, 157, 100)) : longLink;
    longName.clear();
    longLink.clear();
    UnpackedEntry entry;
    entry.path = Relative(name);
    entry.mode = static_cast<std::uint32_t>(Octal(header, 100, 8) & 07777u);
    const fs::path path = destination / entry.path;
    if (type == '5') {
      entry.kind = UnpackedEntry::Kind::kFolder;
      if (entry.path.empty()) continue;
      fs::create_directories(path);
    } else if (entry.path.empty()) {
      Damaged("an entry has no name");
    } else if (type == '0' || type == '\0') {
      fs::create_directories(path.parent_path());
      entry.size = size;
      entry.crc = ReadFile(in.get(), path, size, entry.mode, buffer);
    } else if (type == '2') {
      entry.kind = UnpackedEntry::Kind::kLink;
      entry.link = link;
      fs::create_directories(path.parent_path());
      fs::create_symlink(link, path);
    } else {
      throw std::runtime_error("the app's archive holds " + name +
                               ", which is neither file, folder nor symbolic link");
    }
    if (unpacked) unpacked(entry);
  }
  ReadToEnd(in.get(), buffer);
}

}  // namespace arbora::pack
