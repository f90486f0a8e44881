// The real file system, recording every path handed to it, and the body of a content response
// as text: what the content server's tests look at.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "arbora/platform/web_resource.h"
#include "arbora/posix/posix_file_system.h"

namespace arbora::fakes {

// Passes each call on to a real POSIX file system after appending its path to `touched`, so a test
// can check afterwards which paths were asked for and in what order. The path is noted before the
// call runs, so lookups that fail leave a trace too. MapFile is also counted and can be made to
// return null. Body then turns a content response into one string, whether it carries bytes or
// names a file.
class RecordingFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    touched.push_back(path);
    return real_.FileExists(path);
  }
  bool IsFolder(const std::string& path) override {
    touched.push_back(path);
    return real_.IsFolder(path);
  }
  std::int64_t FileSize(const std::string& path) override {
    touched.push_back(path);
    return real_.FileSize(path);
  }
  FileRead ReadFile(const std::string& path) override {
    touched.push_back(path);
    return real_.ReadFile(path);
  }
  std::unique_ptr<MappedFile> MapFile(const std::string& path) override {
    touched.push_back(path);
    // Counted before the refusal below, so a refused mapping still shows in both `mapCalls` and
    // `touched`.
    ++mapCalls;
    if (refuseMapping) return nullptr;
    return real_.MapFile(path);
  }
  bool CreateDirectory(const std::string& path) override {
    touched.push_back(path);
    return real_.CreateDirectory(path);
  }
  FolderCheck PrepareWritableFolder(const std::string& path) override {
    touched.push_back(path);
    return real_.PrepareWritableFolder(path);
  }
  std::vector<std::string> ListDirectory(const std::string& folder) override {
    touched.push_back(folder);
    return real_.ListDirectory(folder);
  }

  std::vector<std::string> touched;
  int mapCalls = 0;
  bool refuseMapping = false;

 private:
  PosixFileSystem real_;
};

// Bytes as they are; a whole-file body read from disk.
inline std::string Body(const ContentResponse& response) {
  if (const auto* bytes = std::get_if<BytesBody>(&response.body)) {
    // The explicit size keeps NUL bytes that a plain C string would end at.
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->size);
  }
  if (const auto* file = std::get_if<FileBody>(&response.body)) {
    // Opened directly rather than through the fake, so looking at a body adds nothing to
    // `touched`.
    std::ifstream in(file->path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  return {};
}

}  // namespace arbora::fakes
