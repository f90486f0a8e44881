// ConfinedFolders over POSIX: every path is walked one name at a time from the root with openat
// and O_NOFOLLOW, so neither a link nor a name of the page's choosing leads out of the root.
#pragma once

#include "arbora/platform/confined_folders.h"

namespace arbora {

class PosixConfinedFolders final : public ConfinedFolders {
 public:
  FolderStatus Check(const std::string& root, const FolderPath& path, EntryKind kind) override;
  FolderStatus Create(const std::string& root, const FolderPath& path, EntryKind kind) override;
  FolderStatus List(const std::string& root, const FolderPath& path,
                    std::vector<FolderEntry>& entries) override;
  FolderStatus Remove(const std::string& root, const FolderPath& path, bool recursive) override;
  FolderStatus Facts(const std::string& root, const FolderPath& path, FileFacts& facts) override;
  FolderStatus Read(const std::string& root, const FolderPath& path, std::uint64_t offset,
                    std::uint64_t length, std::string& bytes) override;
  FolderStatus Stage(const std::string& root, const FolderPath& path, bool keepData,
                     std::unique_ptr<StagedFile>& staged) override;
};

}  // namespace arbora
