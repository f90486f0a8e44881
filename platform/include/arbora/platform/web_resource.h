// A response to a request under the app origin, as the content server builds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace arbora {

// Bytes served as they are; `owner` keeps them alive (a copy, or the mapping they lie in).
struct BytesBody {
  const std::byte* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<const void> owner;
};

// A whole file streamed from disk.
struct FileBody {
  std::string path;
};

using ResponseBody = std::variant<std::monostate, BytesBody, FileBody>;

struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

// The bytes a partial response carries: first and last (inclusive) of a file of `total` bytes.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

struct ContentResponse {
  std::int32_t status = 0;
  std::string reason;
  // Set when a file was found; ranges are then accepted.
  std::optional<std::string> contentType;
  std::optional<ContentRange> contentRange;
  std::optional<std::uint64_t> contentLength;
  // Sent after the others, as they are.
  std::vector<HeaderField> otherHeaders;
  ResponseBody body;

  // The header fields in the order they are sent: Cache-Control, then Content-Type and
  // Accept-Ranges, Content-Range and Content-Length where they apply, then the others.
  std::vector<HeaderField> Headers() const {
    std::vector<HeaderField> fields{{"Cache-Control", "no-store"}};
    if (contentType) {
      fields.push_back({"Content-Type", *contentType});
      fields.push_back({"Accept-Ranges", "bytes"});
    }
    if (contentRange) {
      fields.push_back({"Content-Range", "bytes " + std::to_string(contentRange->first) + "-" +
                                             std::to_string(contentRange->last) + "/" +
                                             std::to_string(contentRange->total)});
    }
    if (contentLength) fields.push_back({"Content-Length", std::to_string(*contentLength)});
    fields.insert(fields.end(), otherHeaders.begin(), otherHeaders.end());
    return fields;
  }

  // "Name: value" lines joined by single line feeds, none after the last.
  std::string HeaderBlock() const {
    std::string block;
    for (const HeaderField& field : Headers()) {
      if (!block.empty()) block += '\n';
      block += field.name + ": " + field.value;
    }
    return block;
  }
};

// Copies bytes into a body that owns them.
inline BytesBody CopiedBytes(const void* data, std::size_t size) {
  auto copy = std::make_shared<std::vector<std::byte>>(static_cast<const std::byte*>(data),
                                                       static_cast<const std::byte*>(data) + size);
  return BytesBody{copy->data(), copy->size(), copy};
}

class WebResourceRequest {
 public:
  virtual ~WebResourceRequest() = default;
  virtual std::string Uri() const = 0;
  // "GET", "HEAD", ...: as the engine sent it.
  virtual std::string Method() const = 0;
  // The value of a request header, or nullopt when the request has none of that name.
  virtual std::optional<std::string> Header(std::string_view name) const = 0;
  virtual void SetResponse(ContentResponse response) = 0;
};

}  // namespace arbora
