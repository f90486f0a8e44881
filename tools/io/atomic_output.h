// A file written under a temporary name beside its destination and renamed over it only
// once complete and synced, so a failed run never leaves a half-written file behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "io/file_handle.h"

namespace arbora::pack {

class AtomicOutput {
 public:
  // Creates the temporary file; throws std::runtime_error when it cannot.
  explicit AtomicOutput(std::filesystem::path destination);
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicOutput();

  void Write(const void* data, std::size_t size);
  void WriteU8(std::uint8_t value);
  void WriteU32(std::uint32_t value);
  void WriteU64(std::uint64_t value);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Flushes, syncs, renames over the destination and syncs its folder.
  void Commit();

 private:
  std::filesystem::path destination_;
  std::string temporary_;
  FileHandle file_;
  bool committed_ = false;
};

}  // namespace arbora::pack
