/*
 * Serves random-access reads of one piece of app content by sending requests to the content server
 * inside the process. Open asks for the whole item to learn its length, and Read then turns an
 * offset and a buffer into a Range request bounded by that length, so Open has to succeed first.
 */
#include "arbora/gstreamer/content_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

#include "arbora/content/byte_range.h"

namespace arbora {
namespace {

// Matches the name case-sensitively and needs at least one character after the colon, so
// "Content-Length:" alone counts as absent. The result is a view: use it while the response is
// alive.
std::optional<std::string_view> HeaderValue(const ContentResponse& response,
                                            std::string_view name) {
  for (const std::string& line : response.headerLines) {
    const std::string_view text = line;
    if (text.size() > name.size() + 1 && text.starts_with(name) && text[name.size()] == ':') {
      return TrimHeaderValue(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// The whole text must be digits: "12" parses, while "", "-1", "12 " and a value over 64 bits give
// nullopt.
std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The parameter has been moved from by the time the server is made, hence the call through
// content_, which must stay declared before server_.
ContentReader::ContentReader(std::shared_ptr<const AppContent> content, const std::string& uri)
    : content_(std::move(content)), server_(content_->NewServer()), uri_(uri) {}

ContentReader::OpenResult ContentReader::Open() {
  // Without a Range header a folder file is only measured, and a bundle file only pointed at.
  const ContentResponse response =
      server_->Handle(uri_, [](std::string_view) { return std::nullopt; });
  if (response.status == 404) return OpenResult::NotFound;
  if (response.status != 200) return OpenResult::Failed;
  const auto length = HeaderValue(response, "Content-Length");
  const auto size = length ? ParseDecimal(*length) : std::nullopt;
  if (!size) return OpenResult::Failed;
  size_ = *size;
  return OpenResult::Opened;
}

std::optional<std::size_t> ContentReader::Read(std::uint64_t offset, std::span<std::byte> target) {
  // Zero means end of content and nullopt means failure. Returning here also keeps the subtraction
  // and the "- 1" below from wrapping around.
  if (offset >= size_ || target.empty()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(target.size(), size_ - offset);
  // Range ends are inclusive: with size 1000, offset 900 and a 256-byte target, count is 100 and
  // the header reads "bytes=900-999".
  const std::string range =
      "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + count - 1);
  const ContentResponse response = server_->Handle(uri_, [&range](std::string_view name) {
    return name == "Range" ? std::optional<std::string>(range) : std::nullopt;
  });
  // The file shrank below the offset since it was measured.
  if (response.status == 416) return 0;
  if (response.status != 206) return std::nullopt;

  if (const auto* bytes = std::get_if<BytesBody>(&response.body)) {
    if (bytes->size != count) return std::nullopt;
    std::memcpy(target.data(), bytes->data, bytes->size);
    return bytes->size;
  }
  // A range that covers the whole folder file comes back as the file itself.
  if (const auto* file = std::get_if<FileBody>(&response.body)) {
    const std::unique_ptr<MappedFile> view = content_->Files().MapFile(file->path);
    // The file may have become shorter since the server answered, and copying past the mapping's
    // end must not happen.
    if (!view || view->Size() < offset + count) return std::nullopt;
    std::memcpy(target.data(), view->Data() + offset, static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
  }
  return std::nullopt;
}

}  // namespace arbora
