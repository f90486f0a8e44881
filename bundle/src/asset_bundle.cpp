#include "arbora/bundle/asset_bundle.h"

#include <algorithm>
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

bool NameBefore(const BundleFileEntry& entry, std::string_view name) { return entry.name < name; }

}  // namespace

const BundleFileEntry* BundleDirectory::Find(std::string_view name) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), name, NameBefore);
  return found != entries_.end() && found->name == name ? &*found : nullptr;
}

void BundleDirectory::Add(const BundleFileEntry& entry) {
  if (!entries_.empty()) {
    const int order = entry.name.compare(entries_.back().name);
    if (order == 0) return;
    if (order < 0) inOrder_ = false;
  }
  entries_.push_back(entry);
}

void BundleDirectory::Seal() {
  if (inOrder_) return;
  // Stable, so that of equal names the one added first is the one unique keeps.
  std::stable_sort(
      entries_.begin(), entries_.end(),
      [](const BundleFileEntry& a, const BundleFileEntry& b) { return a.name < b.name; });
  const auto duplicates = std::unique(
      entries_.begin(), entries_.end(),
      [](const BundleFileEntry& a, const BundleFileEntry& b) { return a.name == b.name; });
  entries_.erase(duplicates, entries_.end());
  inOrder_ = true;
}

void BundleDirectory::Clear() {
  entries_.clear();
  inOrder_ = true;
}

void AssetBundle::AttachMemory(const std::byte* data, std::uint64_t length) {
  readMode_ = BundleReadMode::Memory;
  data_ = data;
  position_ = 0;
  limit_ = length;
  length_ = length;
}

void AssetBundle::Read(void* target, std::uint64_t count) {
  // Checked first so that a reader that was never attached says so rather than
  // reporting a read past its (zero) limit.
  if (readMode_ != BundleReadMode::Memory) Fail("invalid read mode");
  if (!FitsWithin(position_, count, limit_)) FailRead();
  if (count != 0) std::memcpy(target, data_ + position_, count);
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

void AssetBundle::SeekTo(std::uint64_t offset) { position_ = offset; }

void AssetBundle::ReadIndex() {
  blobOffset_ = 0;
  blobSize_ = 0;
  chunks_.clear();
  directory_.Clear();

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
  // A claimed count is only trusted as far as the payload could hold that many entries, and a
  // broken bundle must not reserve much more than it holds; past the cap the array just grows.
  constexpr std::uint64_t kReserveCap = 1 << 20;
  directory_.Reserve(
      directory_.size() +
      std::min({std::uint64_t{count}, (limit_ - position_) / kFileEntryFixedSize, kReserveCap}));
  try {
    for (std::uint32_t i = 0; i < count; ++i) ReadEntry();
  } catch (...) {
    // What was read before the failure stays, and stays findable.
    directory_.Seal();
    throw;
  }
  directory_.Seal();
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
  entry.name = ReadName(nameLength);
  directory_.Add(entry);
}

std::string_view AssetBundle::ReadName(std::uint32_t length) {
  // Bounds first, so that a huge claimed length allocates nothing.
  if (readMode_ != BundleReadMode::Memory) Fail("invalid read mode");
  if (!FitsWithin(position_, length, limit_)) FailRead();
  const auto* start = reinterpret_cast<const char*>(data_ + position_);
  position_ += length;
  return {start, length};
}

const BundleFileEntry* AssetBundle::FindFile(std::string_view name) const {
  return directory_.Find(name);
}

const std::byte* AssetBundle::FileData(std::uint64_t offset) const {
  if (readMode_ != BundleReadMode::Memory) Fail("wrong read mode");
  return data_ + blobOffset_ + offset;
}

void AssetBundle::Clear() {
  chunks_.clear();
  directory_.Clear();
}

}  // namespace arbora
