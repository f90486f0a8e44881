// Files the media tests play: asset bundles in the on-disk format, PCM WAV files, sparse files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arbora::media_test {

inline void AppendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A bundle holding the files in the given order, blob before fdir, chunk start 16.
inline std::string BundleBytes(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string blob;
  std::string fdir;
  AppendBigEndian(fdir, files.size(), 4);
  for (const auto& [name, content] : files) {
    AppendBigEndian(fdir, 0, 8);
    AppendBigEndian(fdir, blob.size(), 8);
    AppendBigEndian(fdir, content.size(), 8);
    AppendBigEndian(fdir, 0, 8);
    fdir += '\0';
    AppendBigEndian(fdir, name.size(), 4);
    fdir += name;
    blob += content;
  }
  std::string out = "arbd";
  AppendBigEndian(out, 0, 4);
  AppendBigEndian(out, 16, 4);
  AppendBigEndian(out, 0, 4);
  out += "blob";
  AppendBigEndian(out, blob.size(), 8);
  out += blob;
  out += "fdir";
  AppendBigEndian(out, fdir.size(), 8);
  out += fdir;
  return out;
}

inline void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 44-byte header of a 16-bit mono PCM WAV file with `dataSize` bytes of samples.
inline std::string WavHeader(std::uint32_t sampleRate, std::uint32_t dataSize) {
  std::string out = "RIFF";
  AppendLittleEndian(out, 36 + dataSize, 4);
  out += "WAVEfmt ";
  AppendLittleEndian(out, 16, 4);
  AppendLittleEndian(out, 1, 2);  // PCM
  AppendLittleEndian(out, 1, 2);  // mono
  AppendLittleEndian(out, sampleRate, 4);
  AppendLittleEndian(out, sampleRate * 2, 4);
  AppendLittleEndian(out, 2, 2);
  AppendLittleEndian(out, 16, 2);
  out += "data";
  AppendLittleEndian(out, dataSize, 4);
  return out;
}

// A WAV file of silence lasting `seconds`.
inline std::string SilentWav(std::uint32_t sampleRate, std::uint32_t seconds) {
  const std::uint32_t dataSize = sampleRate * 2 * seconds;
  return WavHeader(sampleRate, dataSize) + std::string(dataSize, '\0');
}

// A WAV file of `totalSize` bytes whose samples are a hole: no data block is written, so the
// file takes no room and none of its pages is cached until someone reads them.
inline void WriteSparseWav(const std::filesystem::path& path, std::uint32_t sampleRate,
                           std::uint64_t totalSize) {
  std::filesystem::create_directories(path.parent_path());
  const std::string header = WavHeader(sampleRate, static_cast<std::uint32_t>(totalSize - 44));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
  }
  std::filesystem::resize_file(path, totalSize);
}

// A bundle whose only file, `name`, is such a sparse WAV file of `wavSize` bytes.
inline void WriteSparseWavBundle(const std::filesystem::path& path, const std::string& name,
                                 std::uint32_t sampleRate, std::uint64_t wavSize) {
  std::filesystem::create_directories(path.parent_path());
  std::string head = "arbd";
  AppendBigEndian(head, 0, 4);
  AppendBigEndian(head, 16, 4);
  AppendBigEndian(head, 0, 4);
  head += "blob";
  AppendBigEndian(head, wavSize, 8);
  const std::uint64_t blobStart = head.size();
  head += WavHeader(sampleRate, static_cast<std::uint32_t>(wavSize - 44));

  std::string fdir;
  AppendBigEndian(fdir, 1, 4);
  AppendBigEndian(fdir, 0, 8);  // the reserved fields
  AppendBigEndian(fdir, 0, 8);
  AppendBigEndian(fdir, wavSize, 8);
  AppendBigEndian(fdir, 0, 8);
  fdir += '\0';
  AppendBigEndian(fdir, name.size(), 4);
  fdir += name;
  std::string tail = "fdir";
  AppendBigEndian(tail, fdir.size(), 8);
  tail += fdir;

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  // Writing past the end leaves the samples as a hole.
  out.seekp(static_cast<std::streamoff>(blobStart + wavSize));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

}  // namespace arbora::media_test
