/*
 * Turns problems with a bundle file into messages a user can act on. CheckBundleFile looks at the
 * file's type, first bytes and length without parsing its chunks; ExplainReadError translates the
 * error texts of the bundle reader.
 */
#include "pack/bundle_check.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "arbora/bundle/asset_bundle.h"

namespace arbora::pack {
namespace fs = std::filesystem;

std::uint64_t CheckBundleFile(const fs::path& path) {
  // Throws on each call, so the checks below can rely on the ones before them.
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(path.string() + ": " + what);
  };
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before `error`, which may be set for a missing file as well and would give a vaguer
  // message.
  if (status.type() == fs::file_type::not_found) fail("no such file");
  if (error) fail(error.message());
  if (fs::is_directory(status)) fail("is a folder, not a bundle");
  // Must precede the open, since opening a named pipe could block until something writes to it.
  if (!fs::is_regular_file(status)) fail("is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot be opened: ") + std::strerror(errno));
  const std::uint64_t length = fs::file_size(path);
  char magic[4] = {};
  // The read also fails on files under four bytes, so these are reported as no bundle rather than
  // as truncated. A file holding just "arbd" passes here and fails the length check below.
  if (!in.read(magic, sizeof magic) || std::string_view(magic, 4) != "arbd") {
    fail("not an asset bundle (a bundle begins with \"arbd\"); arbora-pack pack makes one");
  }
  if (length < kBundleHeaderSize) fail("a truncated bundle: shorter than its 16-byte header");
  return length;
}

std::string ExplainReadError(const std::string& readerText) {
  struct Meaning {
    std::string_view text;
    std::string_view meaning;
  };
  static constexpr std::array kMeanings = {
      Meaning{"bad format", "not an asset bundle"},
      Meaning{"unsupported version", "a bundle of a version this arbora-pack does not know"},
      Meaning{"invalid flags", "a bundle with header flags this arbora-pack does not know"},
      Meaning{"bad chunk",
              "a damaged bundle: a chunk claims more bytes than the file holds "
              "(truncated?)"},
      Meaning{"missing blob chunk", "a damaged bundle: it has no file data (blob chunk)"},
      Meaning{"missing fdir chunk", "a damaged bundle: it has no file directory (fdir chunk)"},
      Meaning{"bad file entry", "a damaged bundle: a file entry points outside the file data"},
      Meaning{"bad file compression", "a file entry is compressed, which Arbora cannot read"},
      Meaning{"bundle read error",
              "a damaged bundle: a chunk header or file entry runs past the "
              "end (truncated, or bytes added after the last chunk)"},
      Meaning{"file read error", "the file could not be read"},
  };
  for (const Meaning& known : kMeanings) {
    // The whole text has to match, so these keys must stay identical to the reader's wording. "bad
    // format" gives "not an asset bundle (bad format)".
    if (known.text == readerText) return std::string(known.meaning) + " (" + readerText + ")";
  }
  // An unknown text is passed on unchanged.
  return readerText;
}

}  // namespace arbora::pack
