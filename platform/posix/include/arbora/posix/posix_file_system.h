// FileSystem over POSIX: stat, read, mmap, mkdir, readdir.
#pragma once

#include "arbora/platform/file_system.h"

namespace arbora {

// Answers questions about paths and reads, maps, creates and lists files through plain POSIX
// calls. It adds no state of its own, and failures come back as values, such as false or null.
class PosixFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  std::int64_t FileSize(const std::string& path) override;
  FileRead ReadFile(const std::string& path) override;
  std::unique_ptr<MappedFile> MapFile(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  FolderCheck PrepareWritableFolder(const std::string& path) override;
  std::vector<std::string> ListDirectory(const std::string& folder) override;
};

}  // namespace arbora
