/*
 * Turns the collected entries into a text file with one line per entry, and later reads it back to
 * compare each line with the disk. Write takes kind, mode, size and checksum from the entries but
 * the times from the files, so it must run after everything is unpacked. FindDamage walks the
 * lines in order, hands each to CheckEntry and stops at the first mismatch. Both sides must agree
 * on field order, number bases and escaping. Files that no line names go unnoticed.
 */
#include "single-starter/unpacked_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "io/file_handle.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// Compared as a whole line, so a record with another header counts as no record at all. Change it
// whenever the line format changes.
constexpr std::string_view kHeader = "arbora-unpacked 1";
// The last line, so that a record cut short is not taken for a smaller game.
constexpr std::string_view kEnd = "end";
constexpr std::size_t kReadSize = 1 << 20;

// Paths are bytes; spaces, line ends and '%' are written as %XX so that a line splits on spaces.
std::string Encode(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // A signed char of 0x80 or more would be negative, pass the test below and index before the
    // digits. As unsigned, such bytes are copied as they are, while "a b%" becomes "a%20b%25".
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '%' || byte == 0x7f) {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xfu];
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes Encode; nothing is returned for an escape that is cut off or not two hex digits.
std::optional<std::string> Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // The end is checked too, because from_chars accepts "%2g" as 2 and merely stops early.
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

char KindLetter(UnpackedEntry::Kind kind) {
  switch (kind) {
    case UnpackedEntry::Kind::kFile:
      return 'f';
    case UnpackedEntry::Kind::kFolder:
      return 'd';
    case UnpackedEntry::Kind::kLink:
      return 'l';
  }
  return '?';
}

// Feeds the file to zlib piece by piece, so memory stays at one buffer whatever the size. An empty
// file gives 0; a failed open or read gives nothing, which CheckEntry counts as a change.
std::optional<std::uint32_t> FileCrc(const fs::path& path) {
  const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return std::nullopt;
  std::vector<char> buffer(kReadSize);
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) return static_cast<std::uint32_t>(crc);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
  }
}

// What is wrong with one recorded entry, if anything.
std::optional<std::string> CheckEntry(const fs::path& folder, std::istringstream& line) {
  char kind = 0;
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::string encodedPath;
  std::string encodedLink;
  // The bases mirror Write: "f 644 10 ff 5 0 a%20b" is a file "a b" with mode 0644, 10 bytes,
  // checksum 255 and time 5 s. A field that fails to parse leaves the stream failed, so one test
  // afterwards covers them all.
  line >> kind >> std::oct >> mode >> std::dec >> size >> std::hex >> crc >> std::dec >> seconds >>
      nanoseconds >> encodedPath;
  if (kind == 'l') line >> encodedLink;
  const auto relative = Decode(encodedPath);
  const auto link = Decode(encodedLink);
  if (!line || !relative || !link) return "its record is garbled";
  const fs::path path = folder / *relative;
  struct stat info {};
  // lstat looks at a link itself, so a link whose target is gone is still found and judged by its
  // text.
  if (::lstat(path.c_str(), &info) != 0) return *relative + " is missing";
  const char found = S_ISREG(info.st_mode)   ? 'f'
                     : S_ISDIR(info.st_mode) ? 'd'
                     : S_ISLNK(info.st_mode) ? 'l'
                                             : '?';
  if (found != kind) return *relative + " is no longer what was unpacked";
  if (kind == 'l') {
    std::error_code error;
    if (fs::read_symlink(path, error).string() != *link || error) {
      return *relative + " points elsewhere";
    }
    return std::nullopt;
  }
  // Links have returned by now, so their mode is not compared. For a folder the mode is the last
  // check; its recorded time is ignored.
  if ((info.st_mode & 07777u) != mode) return *relative + " has other permissions";
  if (kind == 'd') return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) != size) return *relative + " has another size";
  // Cheap way out: with the same size and time the bytes are not read. A file merely touched goes
  // on to the checksum and still passes.
  if (info.st_mtim.tv_sec == seconds && info.st_mtim.tv_nsec == nanoseconds) return std::nullopt;
  if (FileCrc(path) != crc) return *relative + " was changed";
  return std::nullopt;
}

}  // namespace

void UnpackedStamp::Write(const fs::path& folder) const {
  std::ostringstream text;
  text << kHeader << '\n';
  for (const UnpackedEntry& entry : entries_) {
    struct stat info {};
    const fs::path path = folder / entry.path;
    // An entry that cannot be looked up ends the write before the stamp is opened, so an earlier
    // stamp is left as it was.
    if (::lstat(path.c_str(), &info) != 0) {
      throw std::system_error(errno, std::generic_category(), path.string());
    }
    text << KindLetter(entry.kind) << ' ' << std::oct << entry.mode << std::dec << ' ' << entry.size
         << ' ' << std::hex << entry.crc << std::dec << ' ' << info.st_mtim.tv_sec << ' '
         << info.st_mtim.tv_nsec << ' ' << Encode(entry.path.string());
    if (entry.kind == UnpackedEntry::Kind::kLink) text << ' ' << Encode(entry.link);
    text << '\n';
  }
  text << kEnd << '\n';
  const fs::path stamp = folder / kUnpackedStampName;
  const std::string bytes = text.str();
  const Descriptor out(::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.Get() < 0) throw std::system_error(errno, std::generic_category(), stamp.string());
  const ssize_t written = ::write(out.Get(), bytes.data(), bytes.size());
  if (written != static_cast<ssize_t>(bytes.size())) {
    // A short write is a full disk that write() reported as a count.
    throw std::system_error(written < 0 ? errno : ENOSPC, std::generic_category(), stamp.string());
  }
}

std::optional<std::string> UnpackedStamp::FindDamage(const fs::path& folder) {
  std::ifstream in(folder / kUnpackedStampName);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return "it has no record of what was unpacked";
  while (std::getline(in, line)) {
    // Only this line means whole. Running out of lines first is damage, even if every entry read
    // so far matched.
    if (line == kEnd) return std::nullopt;
    std::istringstream fields(line);
    if (auto damage = CheckEntry(folder, fields)) return damage;
  }
  return "its record is cut short";
}

}  // namespace arbora::pack
