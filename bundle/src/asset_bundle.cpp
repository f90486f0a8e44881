#include "arbora/bundle/asset_bundle.h"

#include <climits>
#include <cstring>
#include <stdexcept>

namespace arbora {
namespace {

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }
[[noreturn]] void FailRead() { throw std::range_error("bundle read error"); }

// Both tests are made so that neither can overflow.
bool FitsWithin(std::uint64_t offset, std::uint64_t count, std::uint64_t limit) {
  return count <= limit && offset <= limit - count;
}

}  // namespace

void AssetBundle::AttachMemory(const std::byte* data, std::uint64_t length) {
  readMode_ = BundleReadMode::Memory;
  data_ = data;
  stream_ = nullptr;
  position_ = 0;
  limit_ = length;
  length_ = length;
}

void AssetBundle::AttachStream(std::FILE* stream, std::uint64_t length) {
  readMode_ = BundleReadMode::File;
  stream_ = stream;
  data_ = nullptr;
  position_ = 0;
  limit_ = length;
  length_ = length;
}

void AssetBundle::Read(void* target, std::uint64_t count) {
  // Checked first so that a reader that was never attached says so rather than
  // reporting a read past its (zero) limit.
  if (readMode_ != BundleReadMode::Memory && readMode_ != BundleReadMode::File) {
    Fail("invalid read mode");
  }
  if (!FitsWithin(position_, count, limit_)) FailRead();
  if (count != 0) {
    if (readMode_ == BundleReadMode::Memory) {
      std::memcpy(target, data_ + position_, count);
    } else if (std::fread(target, count, 1, stream_) != 1) {
      Fail("file read error");
    }
  }
  position_ += count;
}

std::uint8_t AssetBundle::ReadU8() {
  std::uint8_t value = 0;
  Read(&value, 1);
  return value;
}

template <typename Number>
Number AssetBundle::ReadBigEndian() {
  unsigned char bytes[sizeof(Number)];
  Read(bytes, sizeof bytes);
  Number value = 0;
  for (const unsigned char byte : bytes) value = static_cast<Number>((value << 8) | byte);
  return value;
}

std::uint32_t AssetBundle::ReadU32() { return ReadBigEndian<std::uint32_t>(); }

std::uint64_t AssetBundle::ReadU64() { return ReadBigEndian<std::uint64_t>(); }

void AssetBundle::SeekTo(std::uint64_t offset) {
  position_ = offset;
  if (readMode_ != BundleReadMode::File) return;
  if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
      std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
    Fail("file read error");
  }
}

void AssetBundle::ReadIndex() {
  blobOffset_ = 0;
  blobSize_ = 0;
  chunks_.clear();
  directory_.clear();

  const std::uint32_t magic = ReadU32();
  const std::uint32_t version = ReadU32();
  const std::uint32_t chunkStart = ReadU32();
  const std::uint32_t flags = ReadU32();
  if (magic != kBundleMagic) Fail("bad format");
  if (version != 0) Fail("unsupported version");
  if (flags != 0) Fail("invalid flags");

  SeekTo(chunkStart);
  while (position_ < limit_) {
    const std::uint32_t tag = ReadU32();
    const std::uint64_t size = ReadU64();
    const std::uint64_t start = position_;
    if (size > limit_ - start) Fail("bad chunk");
    chunks_.try_emplace(tag, BundleChunk{tag, start, size});
    SeekTo(start + size);
  }

  const auto blob = chunks_.find(kBlobTag);
  if (blob == chunks_.end()) Fail("missing blob chunk");
  blobOffset_ = blob->second.offset;
  blobSize_ = blob->second.size;

  const auto fdir = chunks_.find(kFdirTag);
  if (fdir == chunks_.end()) Fail("missing fdir chunk");
  ReadDirectory(fdir->second.offset, fdir->second.size);
}

void AssetBundle::ReadDirectory(std::uint64_t offset, std::uint64_t size) {
  // A caller-given range outside the source would let reads leave the attached block.
  if (!FitsWithin(offset, size, length_)) FailRead();
  SeekTo(offset);
  limit_ = offset + size;
  const std::uint32_t count = ReadU32();
  for (std::uint32_t i = 0; i < count; ++i) ReadEntry();
}

void AssetBundle::ReadEntry() {
  const std::uint32_t reserved1 = ReadU32();
  const std::uint32_t reserved2 = ReadU32();
  if (reserved1 != 0 || reserved2 != 0) Fail("bad file entry");
  BundleFileEntry entry;
  entry.offset = ReadU64();
  entry.size = ReadU64();
  entry.spare = ReadU64();
  if (entry.offset > blobSize_ || entry.size > blobSize_ - entry.offset) Fail("bad file entry");
  if (ReadU8() != 0) Fail("bad file compression");
  const std::uint32_t nameLength = ReadU32();
  // Bounds first, so that a huge claimed length allocates nothing.
  if (!FitsWithin(position_, nameLength, limit_)) FailRead();
  entry.name.resize(nameLength);
  Read(entry.name.data(), nameLength);
  // Packers write names in order, so a name usually goes after the last one without a search.
  const bool afterLast = directory_.empty() || directory_.rbegin()->first < entry.name;
  const auto next = afterLast ? directory_.end() : directory_.lower_bound(entry.name);
  if (next != directory_.end() && next->first == entry.name) return;  // the first entry wins
  std::string key = entry.name;
  directory_.emplace_hint(next, std::move(key), std::move(entry));
}

const BundleFileEntry* AssetBundle::FindFile(std::string_view name) const {
  const auto found = directory_.find(name);
  return found == directory_.end() ? nullptr : &found->second;
}

const std::byte* AssetBundle::FileData(std::uint64_t offset) const {
  if (readMode_ != BundleReadMode::Memory) Fail("wrong read mode");
  return data_ + blobOffset_ + offset;
}

void AssetBundle::Clear() {
  chunks_.clear();
  directory_.clear();
}

}  // namespace arbora
