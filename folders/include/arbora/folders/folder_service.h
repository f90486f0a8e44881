// The file work behind the page's directory and file handles. Each request is a JSON object
// naming an operation, a root (by index) and a path of single names below it; the answer is a
// JSON object, either the result or {"error":{"message":…,"name":…}} with the name of the
// exception the page raises, and bytes beside it for reads.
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
  std::string data;
};

class FolderService {
 public:
  // Reads answer at most this many bytes at once.
  static constexpr std::uint64_t kMaxRead = 16u << 20;

  explicit FolderService(ConfinedFolders& files);
  ~FolderService();

  // `roots` holds the folder of each root index, empty where the page was given none. `data` is
  // the bytes of a write.
  FolderAnswer Handle(const std::vector<std::string>& roots, std::string_view request,
                      std::string_view data);
  // Ends every unfinished writable stream; its file stays as it was.
  void ForgetWriters();

 private:
  struct Writer {
    std::unique_ptr<StagedFile> staged;
    std::uint64_t cursor = 0;
  };

  ConfinedFolders& files_;
  std::map<std::int64_t, Writer> writers_;
  std::int64_t nextWriter_ = 1;

  friend class FolderRequest;
};

}  // namespace arbora
