// Any bytes as a bundle in memory: ReadIndex may only fail with its own errors, and every entry
// it keeps, even after a failure, must lie inside the block.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "arbora/bundle/asset_bundle.h"

namespace {

// Reads every byte of the entry, so that AddressSanitizer sees any byte outside the block.
std::uint8_t Touch(const arbora::AssetBundle& bundle, const arbora::BundleFileEntry& entry) {
  const std::byte* data = bundle.FileData(entry.offset);
  std::uint8_t sum = 0;
  for (std::uint64_t i = 0; i < entry.size; ++i) sum ^= static_cast<std::uint8_t>(data[i]);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arbora::AssetBundle bundle;
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(data), size);
  try {
    bundle.ReadIndex();
  } catch (const std::runtime_error&) {
    // Every rule's text is a runtime error; "bundle read error" is a range error, one of them.
  }
  if (bundle.BlobOffset() > size || bundle.BlobSize() > size - bundle.BlobOffset()) {
    __builtin_trap();
  }
  volatile std::uint8_t sink = 0;
  for (const arbora::BundleFileEntry& entry : bundle.Files()) {
    if (bundle.FindFile(entry.name) != &entry) __builtin_trap();
    sink = sink ^ Touch(bundle, entry);
  }
  return 0;
}
