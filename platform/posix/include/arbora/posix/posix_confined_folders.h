// ConfinedFolders over POSIX: every path is walked one name at a time from the root with openat
// and O_NOFOLLOW, so neither a link nor a name of the page's choosing leads out of the root.
// Each swap file being written has a note in a folder of the user's state
// ($XDG_STATE_HOME/arbora/staging), locked by its writer, by which a later run finds and removes
// the swap files of writers that crashed or were killed.
#pragma once

#include <string>

#include "arbora/platform/confined_folders.h"

namespace arbora {

class PosixConfinedFolders final : public ConfinedFolders {
 public:
  PosixConfinedFolders();
  // Notes in `notes`; none when it is empty.
  explicit PosixConfinedFolders(std::string notes);

  FolderStatus Check(const std::string& root, const FolderPath& path, EntryKind kind) override;
  FolderStatus Create(const std::string& root, const FolderPath& path, EntryKind kind) override;
  FolderStatus List(const std::string& root, const FolderPath& path,
                    std::vector<FolderEntry>& entries) override;
  FolderStatus Remove(const std::string& root, const FolderPath& path, bool recursive) override;
  FolderStatus Open(const std::string& root, const FolderPath& path,
                    std::unique_ptr<SharedFile>& file, FileFacts& facts) override;
  FolderStatus Stage(const std::string& root, const FolderPath& path, bool keepData,
                     std::unique_ptr<StagedFile>& staged) override;
  void RemoveAbandonedStaging() override;

 private:
  std::string notes_;
};

}  // namespace arbora
