// Reader of the asset bundle (www/assets.dat): validates the index and finds files in it.
// The reader never owns its source and never copies file contents.
// Thread: ReadIndex and Clear one thread at a time; once indexed, lookups and reads from any
// number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace arbora {

// Tags and magic are the big-endian values of their four ASCII bytes.
inline constexpr std::uint32_t kBundleMagic = 0x61726264;  // "arbd"
inline constexpr std::uint32_t kBlobTag = 0x626C6F62;      // "blob"
inline constexpr std::uint32_t kFdirTag = 0x66646972;      // "fdir"
inline constexpr std::uint64_t kBundleHeaderSize = 16;
inline constexpr std::uint64_t kChunkHeadSize = 12;
inline constexpr std::uint64_t kFileEntryFixedSize = 37;

struct BundleChunk {
  std::uint32_t tag = 0;
  std::uint64_t offset = 0;  // absolute offset of the payload
  std::uint64_t size = 0;
};

struct BundleFileEntry {
  // Points into the attached block, or into the reader's own copy for a stream source.
  std::string_view name;
  std::uint32_t compression = 0;
  std::uint64_t offset = 0;  // relative to the start of the blob payload
  std::uint64_t size = 0;
  std::uint64_t spare = 0;
};

// The file directory: names in byte order, each once. An index of 100,000 files is read at
// start-up, so entries sit in one array and names are not copied one by one.
class BundleDirectory {
 public:
  using const_iterator = std::vector<BundleFileEntry>::const_iterator;

  const BundleFileEntry* Find(std::string_view name) const;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  void Reserve(std::size_t count) { entries_.reserve(count); }
  // Keeps the entry unless an earlier one has its name. Find needs Seal after the last Add.
  void Add(const BundleFileEntry& entry);
  // Sorts entries that came out of order; of equal names the first added stays.
  void Seal();
  void Clear();

 private:
  std::vector<BundleFileEntry> entries_;
  bool inOrder_ = true;
};

// The bundle is read only through memory: the whole file mapped, or a block in tests.
enum class BundleReadMode : std::uint32_t { None = 0, Memory = 1 };

// Throws std::range_error("bundle read error") for a read past the limit and
// std::runtime_error with the rule's text for every other broken rule. A failed ReadIndex
// keeps what it had recorded before the failure; every directory entry kept lies inside blob.
class AssetBundle {
 public:
  using ChunkTable = std::map<std::uint32_t, BundleChunk>;
  using Directory = BundleDirectory;

  // The block must stay valid and unchanged while the directory is used: names point into it.
  void AttachMemory(const std::byte* data, std::uint64_t length);

  void ReadIndex();
  // Reads the fdir payload at the given absolute offset; it must lie inside the source.
  void ReadDirectory(std::uint64_t offset, std::uint64_t size);

  const BundleFileEntry* FindFile(std::string_view name) const;
  // The byte at `offset` inside the blob payload; Memory mode only ("wrong read mode").
  const std::byte* FileData(std::uint64_t offset) const;
  void Clear();

  const ChunkTable& Chunks() const { return chunks_; }
  const Directory& Files() const { return directory_; }
  std::uint64_t BlobOffset() const { return blobOffset_; }
  std::uint64_t BlobSize() const { return blobSize_; }
  BundleReadMode ReadMode() const { return readMode_; }

 private:
  void Read(void* target, std::uint64_t count);
  std::uint8_t ReadU8();
  std::uint32_t ReadU32();
  std::uint64_t ReadU64();
  template <typename Number>
  Number ReadBigEndian();
  void SeekTo(std::uint64_t offset);
  void ReadEntry();
  std::string_view ReadName(std::uint32_t length);

  ChunkTable chunks_;
  Directory directory_;
  std::uint64_t blobOffset_ = 0;
  std::uint64_t blobSize_ = 0;
  BundleReadMode readMode_ = BundleReadMode::None;
  std::uint64_t position_ = 0;
  std::uint64_t limit_ = 0;
  // The attached length: no limit may ever lie beyond it.
  std::uint64_t length_ = 0;
  const std::byte* data_ = nullptr;
};

}  // namespace arbora
