// Files, folders and read-only mappings.
// Owner: the caller owns every object returned. Thread: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arbora {

// A read-only view of a whole file; unmapped and closed when destroyed.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  virtual const std::byte* Data() const = 0;
  virtual std::uint64_t Size() const = 0;
};

// Whether a folder can hold the app's saved data.
struct FolderCheck {
  enum class State {
    Usable,
    // It, or a folder above it, does not exist and cannot be made.
    CannotCreate,
    // Something on the way is a file.
    NotAFolder,
    ReadOnly,
    Full,
  };
  State state = State::Usable;
  // The path at fault: the folder itself or the part of its path that failed.
  std::string culprit;
  // The system's words.
  std::string reason;
};

// A whole file, or why it could not be read.
struct FileRead {
  std::optional<std::string> content;
  // The system's words ("No such file or directory", "File name too long", ...) when there is no
  // content.
  std::string error;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True for folders as well as files.
  virtual bool FileExists(const std::string& path) = 0;
  // True only for an existing folder (links followed).
  virtual bool IsFolder(const std::string& path) = 0;
  // Size in bytes, 64-bit; -1 when the file cannot be examined.
  virtual std::int64_t FileSize(const std::string& path) = 0;
  // The whole file, or the reason when it cannot be opened or is not a file.
  virtual FileRead ReadFile(const std::string& path) = 0;
  // Maps the whole file read-only; null on any failure (an empty file cannot be mapped).
  virtual std::unique_ptr<MappedFile> MapFile(const std::string& path) = 0;
  // Creates one folder level; true when it was created or already is a folder.
  virtual bool CreateDirectory(const std::string& path) = 0;
  // Makes the folder and every missing folder above it (owner-only), then writes and removes a
  // small file in it, so that a folder that is read-only or on a full disk is found now.
  virtual FolderCheck PrepareWritableFolder(const std::string& path) = 0;
  // Names (not paths) of the entries of one folder, in no particular order; empty on failure.
  virtual std::vector<std::string> ListDirectory(const std::string& folder) = 0;
};

}  // namespace arbora
