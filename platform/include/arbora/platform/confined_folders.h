// Files and folders beneath a root folder and never outside it: every path is a list of single
// names below the root (the caller checks them), and symbolic links are never followed.
// Owner: the caller owns what it returns. Thread: any; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arbora {

enum class FolderStatus {
  Ok,
  NotFound,
  // The entry exists with the other kind.
  NotAFile,
  NotADirectory,
  // The entry, or a folder on the way to it, is a symbolic link.
  NotPlain,
  // The entry is a FIFO, a socket or a device.
  Special,
  NotEmpty,
  Denied,
  NoSpace,
  Failed,
};

enum class EntryKind { File, Directory };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::File;
  bool operator==(const FolderEntry&) const = default;
};

struct FileFacts {
  std::uint64_t size = 0;
  // Milliseconds since the Unix epoch.
  std::int64_t modifiedMs = 0;
};

using FolderPath = std::vector<std::string>;

// One open file, handed on to the process that reads or writes it; closed when destroyed. It
// reaches that one file only, whatever becomes of its name.
class SharedFile {
 public:
  virtual ~SharedFile() = default;
  virtual int Descriptor() const = 0;
};

// The new content of a file, kept beside it until Commit puts it in place in one step.
// Destroying it uncommitted leaves the file as it was and removes the new content.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  // The new content opened for writing at any offset; writing past the end fills the gap with
  // zeros. Null when no descriptor is left.
  virtual std::unique_ptr<SharedFile> Share() = 0;
  virtual FolderStatus Resize(std::uint64_t size) = 0;
  // Flushes and replaces the file; NotAFile when a folder has taken its place.
  virtual FolderStatus Commit() = 0;
};

class ConfinedFolders {
 public:
  virtual ~ConfinedFolders() = default;
  // Ok when the entry exists with that kind. An empty path names the root.
  virtual FolderStatus Check(const std::string& root, const FolderPath& path, EntryKind kind) = 0;
  // Creates the entry when it is missing; Ok when it already is of that kind.
  virtual FolderStatus Create(const std::string& root, const FolderPath& path, EntryKind kind) = 0;
  // Files and folders only, in no particular order, without the new content of files being
  // written.
  virtual FolderStatus List(const std::string& root, const FolderPath& path,
                            std::vector<FolderEntry>& entries) = 0;
  // Without `recursive` a folder must be empty. Links inside a removed folder are removed, never
  // followed.
  virtual FolderStatus Remove(const std::string& root, const FolderPath& path, bool recursive) = 0;
  // The file opened for reading, with the facts of what was opened.
  virtual FolderStatus Open(const std::string& root, const FolderPath& path,
                            std::unique_ptr<SharedFile>& file, FileFacts& facts) = 0;
  // Starts the new content of an existing file, empty or holding the file's bytes.
  virtual FolderStatus Stage(const std::string& root, const FolderPath& path, bool keepData,
                             std::unique_ptr<StagedFile>& staged) = 0;
  // Removes the new content that writers no longer running left behind (a crash, a kill).
  virtual void RemoveAbandonedStaging() = 0;
};

}  // namespace arbora
