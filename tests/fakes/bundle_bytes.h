// Builds asset bundle bytes piece by piece, so tests can write valid and broken bundles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arbora::fakes {

// Writes the value big-endian: the loop fills the string from its last byte backwards, so
// U32(0x01020304) gives the bytes 01 02 03 04.
inline std::string U32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
  return bytes;
}

inline std::string U64(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
  return bytes;
}

struct BundleHeader {
  std::string magic = "arbd";
  std::uint32_t version = 0;
  // Equals the header's own length, four magic bytes plus three U32 fields. Changing it alters
  // only the stated number; Header() adds no padding to match.
  std::uint32_t chunkStart = 16;
  std::uint32_t flags = 0;
};

inline std::string Header(const BundleHeader& header = {}) {
  return header.magic + U32(header.version) + U32(header.chunkStart) + U32(header.flags);
}

// Takes the size apart from any payload, so a test can announce a length that the following bytes
// don't have.
inline std::string ChunkHead(std::string_view tag, std::uint64_t size) {
  return std::string(tag) + U64(size);
}

inline std::string Chunk(std::string_view tag, std::string_view payload) {
  return ChunkHead(tag, payload.size()) + std::string(payload);
}

struct EntryFields {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
  std::uint64_t spare = 0;
  std::uint8_t compression = 0;
};

inline std::string Entry(const EntryFields& entry) {
  // The byte order differs from the struct's: the reserved words come first. With the usual
  // fields, 37 bytes precede the name.
  return U32(entry.reserved1) + U32(entry.reserved2) + U64(entry.offset) + U64(entry.size) +
         U64(entry.spare) + std::string(1, static_cast<char>(entry.compression)) +
         U32(static_cast<std::uint32_t>(entry.name.size())) + entry.name;
}

// Writes `count` as given, so a directory can claim more or fewer entries than it holds.
inline std::string Directory(std::uint32_t count, const std::vector<EntryFields>& entries) {
  std::string payload = U32(count);
  for (const auto& entry : entries) payload += Entry(entry);
  return payload;
}

inline std::string Directory(const std::vector<EntryFields>& entries) {
  return Directory(static_cast<std::uint32_t>(entries.size()), entries);
}

struct BundleFile {
  std::string name;
  std::string data;
};

// The layout a writer is expected to emit: chunk start 16, blob, then fdir.
inline std::string MakeBundle(const std::vector<BundleFile>& files) {
  std::string blob;
  std::vector<EntryFields> entries;
  for (const auto& file : files) {
    // Must run before the append: the blob's length so far is this file's offset within the
    // payload. Files of 3 and 5 bytes get offsets 0 and 3.
    entries.push_back({file.name, blob.size(), file.data.size()});
    blob += file.data;
  }
  return Header() + Chunk("blob", blob) + Chunk("fdir", Directory(entries));
}

}  // namespace arbora::fakes
