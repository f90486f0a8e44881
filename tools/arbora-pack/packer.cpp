/*
 * Collects the regular files below a folder and writes them into one bundle file. CollectInputs
 * walks the tree and returns names, paths and sizes in sorted order; WriteBundle turns that list
 * into a header, a blob of file contents and a directory. The sizes recorded during the walk are
 * what ties the two together: they are written ahead of the contents, so CopyFile has to copy
 * exactly that many bytes or throw. Commit comes last and is not reached after an error.
 */
#include "packer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "arbora/bundle/asset_bundle.h"
#include "atomic_output.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// 1 MiB, allocated once in WriteBundle and reused for each file.
constexpr std::size_t kCopyBuffer = 1 << 20;

// Device and inode together identify a file, so hard links, and symbolic links followed by stat,
// compare equal under different names.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Same entry in the same folder, however either path reached that folder.
bool SameLocation(const fs::path& a, const fs::path& b) {
  return a.filename() == b.filename() &&
         fs::canonical(a.parent_path()) == fs::canonical(b.parent_path());
}

bool StartsWithBundleMagic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  // A file shorter than four bytes makes the read fail and counts as no bundle.
  return in.read(magic, sizeof magic) && std::string_view(magic, 4) == "arbd";
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void CopyFile(const PackInput& input, AtomicOutput& out, std::vector<char>& buffer,
              const std::function<void(std::uint64_t)>& copied) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(input.path.c_str(), "rb"));
  if (!in) throw std::runtime_error("cannot open " + input.path.string());
  std::uint64_t left = input.size;
  while (left > 0) {
    // Never asks for more than the recorded size: 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty
    // file skips the loop and goes straight to the size check.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = std::fread(buffer.data(), 1, want, in.get());
    // A file that ends early leaves left above zero, which the check below turns into an error.
    if (got == 0) break;
    out.Write(buffer.data(), got);
    left -= got;
    copied(got);
  }
  // Sizes are written before the bytes, so a file that changed would corrupt the layout.
  if (left != 0 || std::fgetc(in.get()) != EOF) {
    throw std::runtime_error(input.path.string() + " changed size while being packed");
  }
}

}  // namespace

std::vector<PackInput> CollectInputs(const fs::path& folder, const fs::path& output,
                                     const std::function<void(const std::string&)>& note) {
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
  const fs::path outputPath = fs::absolute(output).lexically_normal();
  struct stat outputStat {};
  // Examined before the walk, so each input can be compared with the file that would be replaced.
  const bool outputExists = ::stat(outputPath.c_str(), &outputStat) == 0;
  if (outputExists && S_ISDIR(outputStat.st_mode)) {
    throw std::runtime_error(output.string() + " is a folder");
  }

  std::vector<PackInput> inputs;
  const fs::path root = fs::absolute(folder).lexically_normal();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    struct stat info {};
    // stat follows links: a link to a file is packed with its target's size, and a dangling link
    // ends up here as a skipped entry.
    if (::stat(path.c_str(), &info) != 0) {
      note("skipping " + path.string() + " (cannot be examined)");
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // The iterator does not descend into linked folders by default, so this only reports them.
      // Real folders need no entry, as names carry their path.
      if (it->is_symlink()) note("skipping " + path.string() + " (link to a folder)");
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      note("skipping " + path.string() + " (not a regular file)");
      continue;
    }
    if (outputExists && SameFile(info, outputStat)) {
      // The previous bundle at the output path is replaced, not packed into the new one.
      if (SameLocation(path, outputPath) && StartsWithBundleMagic(path)) continue;
      // Reached when the output file is an ordinary asset, or when an input elsewhere in the tree
      // is a link to it.
      throw std::runtime_error("refusing to overwrite the input file " + path.string());
    }
    inputs.push_back({path.lexically_relative(root).generic_string(), path,
                      static_cast<std::uint64_t>(info.st_size)});
  }
  // Directory order is unspecified; sorting makes it repeatable. The comparison is by byte, so
  // "B.js" comes before "a.js".
  std::sort(inputs.begin(), inputs.end(),
            [](const PackInput& a, const PackInput& b) { return a.name < b.name; });
  return inputs;
}

void WriteBundle(const std::vector<PackInput>& inputs, const fs::path& output,
                 const std::function<void(const PackProgress&)>& progress) {
  if (inputs.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("too many files for one bundle");
  }
  std::uint64_t blobSize = 0;
  // Starts at 4 for the file count that opens the directory.
  std::uint64_t fdirSize = 4;
  for (const PackInput& input : inputs) {
    // Compares with the room left, since adding first could wrap around.
    if (input.size > std::numeric_limits<std::uint64_t>::max() - blobSize) {
      throw std::runtime_error("the files are too large for one bundle");
    }
    if (input.name.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::runtime_error("file name too long: " + input.name);
    }
    blobSize += input.size;
    // kFileEntryFixedSize has to equal the fixed fields written per entry below: 4 + 4 + 8 + 8 + 8
    // + 1 + 4 = 37 bytes.
    fdirSize += kFileEntryFixedSize + input.name.size();
  }

  AtomicOutput out(output);
  out.Write("arbd");
  out.WriteU32(0);
  out.WriteU32(static_cast<std::uint32_t>(kBundleHeaderSize));
  out.WriteU32(0);

  out.Write("blob");
  out.WriteU64(blobSize);
  std::vector<char> buffer(kCopyBuffer);
  PackProgress done;
  for (const PackInput& input : inputs) {
    // Bytes add up during the copy, but progress is called once per finished file.
    CopyFile(input, out, buffer, [&](std::uint64_t bytes) { done.bytes += bytes; });
    ++done.files;
    progress(done);
  }

  out.Write("fdir");
  out.WriteU64(fdirSize);
  out.WriteU32(static_cast<std::uint32_t>(inputs.size()));
  // Must visit the inputs in the same order as the copy loop. Files of 10 and 25 bytes get offsets
  // 0 and 10, counted from the first content byte, and blobSize is 35.
  std::uint64_t offset = 0;
  for (const PackInput& input : inputs) {
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU64(offset);
    out.WriteU64(input.size);
    out.WriteU64(0);  // spare
    out.WriteU8(0);   // stored as is
    out.WriteU32(static_cast<std::uint32_t>(input.name.size()));
    out.Write(input.name);
    offset += input.size;
  }
  out.Commit();
}

}  // namespace arbora::pack
