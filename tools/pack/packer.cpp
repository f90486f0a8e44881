/*
 * Gathers the files of a folder and writes them into one bundle: a header, a blob chunk with the
 * contents and an fdir chunk with the directory. CollectInputs walks the tree through InputWalker,
 * which settles links, hidden entries, exclusions and a clash with the output path, and returns a
 * sorted list. WriteBundle computes the layout from the recorded sizes first and then writes
 * through AtomicOutput. The sizes must therefore still hold when the files are copied, which
 * CopyFile checks.
 */
#include "pack/packer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/bundle/resource_frame.h"
#include "io/atomic_output.h"
#include "io/file_handle.h"
#include "pack/path_patterns.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
// Where the blob's payload starts: after the header and the blob chunk's tag and size.
constexpr std::uint64_t kBlobPayloadStart = kBundleHeaderSize + kChunkHeadSize;

// Each file sits in its resource frame, 8-aligned in the file, so that the web process can hand
// it to WebKit in place; the directory names every offset and the format allows gaps, so readers
// are none the wiser. The gap before a file holds the head of its frame.
std::uint64_t GapBefore(std::uint64_t blobEnd) {
  // Where the head would end if it followed the previous data directly, counted from the start of
  // the bundle and not of the blob. With 8-byte alignment, 45 needs (8 - 5) % 8 = 3 bytes of
  // padding and the file starts at 48. At 48 the outer modulo turns 8 into 0.
  const std::uint64_t headEnd = kBlobPayloadStart + blobEnd + kResourceFrameHeadSize;
  return kResourceFrameHeadSize +
         (kResourceFrameAlignment - headEnd % kResourceFrameAlignment) % kResourceFrameAlignment;
}

std::string Gap(std::uint64_t size, std::uint64_t fileSize) {
  std::string gap(size, '\0');
  // The head takes a 32-bit size; before a larger file the gap stays all zeros.
  if (fileSize <= std::numeric_limits<std::uint32_t>::max()) {
    const auto head = ResourceFrameHead(static_cast<std::uint32_t>(fileSize));
    // The head goes at the very end of the gap, directly before the file's bytes, with the padding
    // in front of it.
    gap.replace(gap.size() - head.size(), head.size(), head.data(), head.size());
  }
  return gap;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Device and inode identify a file whatever its path, so links to it are recognised too.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Same entry in the same folder, however either path reached that folder.
bool SameLocation(const fs::path& a, const fs::path& b) {
  // The last name is compared as it stands, not resolved: a link elsewhere that leads to the
  // output is a different location.
  return a.filename() == b.filename() &&
         fs::canonical(a.parent_path()) == fs::canonical(b.parent_path());
}

bool StartsWithBundleMagic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::string_view(magic, 4) == "arbd";
}

void CopyFile(const PackInput& input, AtomicOutput& out, std::vector<char>& buffer,
              const std::function<void(std::uint64_t)>& copied) {
  FileHandle in(std::fopen(input.path.c_str(), "rb"));
  if (!in) throw std::runtime_error("cannot open " + input.path.string());
  std::uint64_t left = input.size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = std::fread(buffer.data(), 1, want, in.get());
    // End of file or a read error; either way `left` stays above zero and the check below throws.
    if (got == 0) break;
    out.Write(buffer.data(), got);
    left -= got;
    copied(got);
  }
  // Sizes are written before the bytes, so a file that changed would corrupt the layout.
  if (left != 0 || std::fgetc(in.get()) != EOF) {
    // With 10 bytes recorded, a file now of 8 leaves `left` at 2, and one of 12 still yields a
    // byte after the loop.
    throw std::runtime_error(input.path.string() + " changed size while being packed");
  }
}

}  // namespace

namespace {

bool IsWithin(const fs::path& root, const fs::path& path) {
  // Compares whole path components, so /a/game2 is not within /a/game, while the root counts as
  // within itself. Both paths need to be canonical.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Walks one folder; `ancestors` are the canonical folders from the root down to this one.
class InputWalker {
 public:
  InputWalker(const fs::path& root, const fs::path& output, const CollectOptions& options,
              const std::function<void(const std::string&)>& note)
      : root_(fs::canonical(root)), output_(output), options_(options), note_(note) {
    // Follows links, so a link at the output path is judged by what it leads to.
    outputExists_ = ::stat(output_.c_str(), &outputStat_) == 0;
    if (outputExists_ && S_ISDIR(outputStat_.st_mode)) {
      throw std::runtime_error(output_.string() + " is a folder");
    }
  }

  CollectedInputs Walk(const fs::path& folder) {
    // The root is the first ancestor, so a link back to it is found to be a loop.
    ancestors_.push_back(root_);
    WalkFolder(folder, "");
    // Directory iteration has no defined order; sorting gives the same order for the same names on
    // each run.
    std::sort(result_.files.begin(), result_.files.end(),
              [](const PackInput& a, const PackInput& b) { return a.name < b.name; });
    std::sort(result_.hidden.begin(), result_.hidden.end());
    std::sort(result_.excluded.begin(), result_.excluded.end(),
              [](const ExcludedEntry& a, const ExcludedEntry& b) { return a.name < b.name; });
    // Moves the result out, so a walker serves for a single Walk.
    return std::move(result_);
  }

 private:
  void WalkFolder(const fs::path& folder, const std::string& prefix) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string filename = entry.path().filename().string();
      const std::string name = prefix + filename;
      if (filename.front() == '.' && !options_.includeHidden) {
        // A hidden folder is recorded by its own name and not entered.
        result_.hidden.push_back(name);
        continue;
      }
      Visit(entry.path(), name);
    }
  }

  void Visit(const fs::path& path, const std::string& name) {
    // Before the links are judged: a link left out may lead anywhere.
    std::error_code ignored;
    // An excluded folder is not entered, so its contents are not listed one by one. A link to a
    // folder is matched as a folder, a dangling link as a file.
    if (Excluded(name, fs::is_directory(path, ignored))) return;
    if (fs::is_symlink(fs::symlink_status(path))) {
      std::error_code error;
      const fs::path target = fs::canonical(path, error);
      if (error) {
        note_("skipping " + name + " (a link to nothing)");
        return;
      }
      // `target` is canonical like `root_`, so a chain of links is judged by where it finally
      // ends.
      if (!IsWithin(root_, target)) {
        throw std::runtime_error(name + " is a link leading outside the folder (to " +
                                 target.string() +
                                 "); copy or move what it points to into the folder");
      }
    }
    struct stat info {};
    // Follows links: a linked file is packed under the link's name with the size of its target.
    if (::stat(path.c_str(), &info) != 0) {
      note_("skipping " + name + " (cannot be examined)");
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      const fs::path canonical = fs::canonical(path);
      // Checks just the chain of folders above this one. Two sibling links to one folder are fine
      // and pack it twice; a link to a folder above would recurse without end.
      if (std::find(ancestors_.begin(), ancestors_.end(), canonical) != ancestors_.end()) {
        throw std::runtime_error(name + " is a link to a folder that holds it (a loop)");
      }
      // Pushed and popped around the recursion, so that the list matches the current depth.
      ancestors_.push_back(canonical);
      WalkFolder(path, name + "/");
      ancestors_.pop_back();
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      note_("skipping " + name + " (not a regular file)");
      return;
    }
    if (outputExists_ && SameFile(info, outputStat_)) {
      // The previous bundle at the output path is replaced, not packed into the new one.
      if (SameLocation(path, output_) && StartsWithBundleMagic(path)) return;
      // Reached when the entry is a link to the output from another place, or when the file at the
      // output path does not begin like a bundle.
      throw std::runtime_error("refusing to overwrite the input file " + path.string());
    }
    // The size recorded here fixes the layout in WriteBundle.
    result_.files.push_back({name, path, static_cast<std::uint64_t>(info.st_size)});
  }

  bool Excluded(const std::string& name, bool folder) {
    for (const std::string& pattern : options_.exclude) {
      if (PatternMatches(pattern, name, folder)) {
        // The first matching pattern is the one reported; a folder's name gets a trailing "/".
        result_.excluded.push_back({folder ? name + "/" : name, pattern});
        return true;
      }
    }
    return false;
  }

  fs::path root_;
  fs::path output_;
  // This and `note_` are references, so the caller's objects must outlive the walker.
  const CollectOptions& options_;
  const std::function<void(const std::string&)>& note_;
  // Holds meaningful data only while `outputExists_` is true.
  struct stat outputStat_ {};
  bool outputExists_ = false;
  std::vector<fs::path> ancestors_;
  CollectedInputs result_;
};

}  // namespace

CollectedInputs CollectInputs(const fs::path& folder, const fs::path& output,
                              const CollectOptions& options,
                              const std::function<void(const std::string&)>& note) {
  if (!fs::exists(folder)) throw std::runtime_error(folder.string() + ": no such folder");
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + ": not a folder");
  // The output need not exist yet, so it is made absolute without resolving it. A bare "game.arbd"
  // would otherwise have an empty parent path, which SameLocation could not resolve.
  const fs::path outputPath = fs::absolute(output).lexically_normal();
  return InputWalker(folder, outputPath, options, note)
      .Walk(fs::absolute(folder).lexically_normal());
}

void WriteBundle(const std::vector<PackInput>& inputs, const fs::path& output,
                 const std::function<void(const PackProgress&)>& progress) {
  if (inputs.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("too many files for one bundle");
  }
  std::uint64_t blobSize = 0;
  // Starts with the four bytes of the entry count.
  std::uint64_t fdirSize = 4;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(inputs.size());
  for (const PackInput& input : inputs) {
    const std::uint64_t gap = GapBefore(blobSize);
    // Subtracts from the maximum instead of adding, because the sum itself could wrap around.
    if (input.size >
        std::numeric_limits<std::uint64_t>::max() - blobSize - gap - kResourceFrameTail.size()) {
      throw std::runtime_error("the files are too large for one bundle");
    }
    if (input.name.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::runtime_error("file name too long: " + input.name);
    }
    blobSize += gap;
    // Points past the gap to the file's first byte, counted from the start of the blob's payload.
    offsets.push_back(blobSize);
    blobSize += input.size + kResourceFrameTail.size();
    // The fixed fields written for an entry below take 4 + 4 + 8 + 8 + 8 + 1 + 4 = 37 bytes, and
    // the constant has to agree with them.
    fdirSize += kFileEntryFixedSize + input.name.size();
  }

  // Created after the layout checks, so a refused list writes nothing. An exception from here on
  // discards the temporary file.
  AtomicOutput out(output);
  out.Write("arbd");
  out.WriteU32(0);
  out.WriteU32(static_cast<std::uint32_t>(kBundleHeaderSize));
  out.WriteU32(0);

  out.Write("blob");
  // The size precedes the data, which is why the layout is computed up front; the loop below must
  // write exactly this many bytes.
  out.WriteU64(blobSize);
  std::vector<char> buffer(kCopyBuffer);
  PackProgress done;
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const PackInput& input = inputs[i];
    // `written` is where the previous frame ended, so the difference is the gap that GapBefore
    // gave in the first pass.
    out.Write(Gap(offsets[i] - written, input.size));
    CopyFile(input, out, buffer, [&](std::uint64_t bytes) { done.bytes += bytes; });
    out.Write(kResourceFrameTail.data(), kResourceFrameTail.size());
    written = offsets[i] + input.size + kResourceFrameTail.size();
    ++done.files;
    // Called once per finished file; `done.bytes` counts contents, without gaps and tails.
    progress(done);
  }

  out.Write("fdir");
  out.WriteU64(fdirSize);
  // An empty list still gives a complete bundle, with a blob of size 0 and a directory of 4 bytes.
  out.WriteU32(static_cast<std::uint32_t>(inputs.size()));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const PackInput& input = inputs[i];
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU64(offsets[i]);
    out.WriteU64(input.size);
    out.WriteU64(0);  // spare
    out.WriteU8(0);   // stored as is
    out.WriteU32(static_cast<std::uint32_t>(input.name.size()));
    out.Write(input.name);
  }
  // Until this call the destination keeps its previous contents.
  out.Commit();
}

}  // namespace arbora::pack
