// The record a single-file app's cache folder keeps of what was unpacked into it, written as
// its last file, so that each start can tell cheaply whether the game is still whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "single-starter/tar_extract.h"

namespace arbora::pack {

inline constexpr std::string_view kUnpackedStampName = ".arbora-unpacked";

class UnpackedStamp {
 public:
  void Add(const UnpackedEntry& entry) { entries_.push_back(entry); }

  // Writes the record into `folder`, which holds what was added, with each file's time as it is
  // now.
  void Write(const std::filesystem::path& folder) const;

  // What is wrong with the game in `folder`, or nothing when it is whole. Sizes, modes, link
  // targets and times are compared; a file's bytes are read only when its time differs.
  static std::optional<std::string> FindDamage(const std::filesystem::path& folder);

 private:
  std::vector<UnpackedEntry> entries_;
};

}  // namespace arbora::pack
