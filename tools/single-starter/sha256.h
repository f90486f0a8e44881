// SHA-256, for the check of the archive a single-file app carries. The starter is linked
// statically and small, so it carries its own instead of a crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace arbora::pack {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  // Lower-case hex of the digest; the object is spent afterwards.
  std::string FinishHex();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalSize_ = 0;
};

}  // namespace arbora::pack
