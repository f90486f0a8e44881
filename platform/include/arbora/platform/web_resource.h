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

struct ContentResponse {
  std::int32_t status = 0;
  std::string reason;
  std::vector<std::string> headerLines;
  ResponseBody body;

  // Header lines joined by single line feeds, none after the last.
  std::string HeaderBlock() const {
    std::string block;
    for (std::size_t i = 0; i < headerLines.size(); ++i) {
      if (i != 0) block += '\n';
      block += headerLines[i];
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
  // The value of a request header, or nullopt when the request has none of that name.
  virtual std::optional<std::string> Header(std::string_view name) const = 0;
  virtual void SetResponse(ContentResponse response) = 0;
};

}  // namespace arbora
