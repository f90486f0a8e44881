// The file work behind the page's directory and file handles. Each request is a JSON object
// naming an operation, a root (by index) and a path of single names below it; the answer is a
// JSON object, either the result or {"error":{"message":…,"name":…}} with the name of the
// exception the page raises, and beside it the file it opened: the page's process reads and writes
// the bytes itself, so they never travel with a request.
// Thread: one thread at a time; requests act in the order they are handled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arbora/platform/confined_folders.h"

namespace arbora {

struct FolderAnswer {
  std::string text;
  std::shared_ptr<SharedFile> file;
};

class FolderService {
 public:
  explicit FolderService(ConfinedFolders& files);
  ~FolderService();

  // `roots` holds the folder of each root index, empty where the page was given none.
  FolderAnswer Handle(const std::vector<std::string>& roots, std::string_view request);
  // Ends every unfinished writable stream; its file stays as it was.
  void ForgetWriters();

 private:
  ConfinedFolders& files_;
  std::map<std::int64_t, std::unique_ptr<StagedFile>> writers_;
  std::int64_t nextWriter_ = 1;

  friend class FolderRequest;
};

}  // namespace arbora
