/*
 * Builds small bundles as byte strings, lets AssetBundle index them from memory, and checks what
 * it finds or which broken rule it reports. A test attaches the bytes, calls ReadIndex, then asks
 * Files, FindFile, Chunks or FileData. The bundle points into the attached bytes, so the string
 * must outlive it. The sums in the tests rest on one layout: a 16-byte header, then chunks that
 * start with a 12-byte head, where the blob chunk holds the file contents and the fdir chunk the
 * entries.
 */
#include "arbora/bundle/asset_bundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/bundle_bytes.h"

namespace arbora {
namespace {

using fakes::Chunk;
using fakes::ChunkHead;
using fakes::Directory;
using fakes::EntryFields;
using fakes::Header;

const auto* AsBytes(const std::string& text) {
  return reinterpret_cast<const std::byte*>(text.data());
}

// Deleted so that passing a temporary string fails to compile: AttachMemory takes a bare pointer,
// and the temporary would be gone before the test reads from the bundle.
void ReadFromMemory(AssetBundle& bundle, const std::string&& bytes) = delete;
void ReadFromMemory(AssetBundle& bundle, const std::string& bytes) {
  bundle.AttachMemory(AsBytes(bytes), bytes.size());
  bundle.ReadIndex();
}

std::string Example() { return fakes::MakeBundle({{"a.txt", "abc"}}); }

TEST(AssetBundle, ReadsTheSingleFileExample) {
  const std::string bytes = Example();
  // 16 bytes of header, 12 + 3 of blob chunk and 12 + 46 of fdir chunk make 89. The offsets below
  // depend on this layout, so a change to it stops the test here.
  ASSERT_EQ(bytes.size(), 89u);
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);

  ASSERT_EQ(bundle.Files().size(), 1u);
  const BundleFileEntry* entry = bundle.FindFile("a.txt");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "a.txt");
  // Counted from the start of the blob, not of the file: the first file has offset 0 while the
  // blob itself begins at 16 + 12 = 28.
  EXPECT_EQ(entry->offset, 0u);
  EXPECT_EQ(entry->size, 3u);
  EXPECT_EQ(entry->compression, 0u);
  EXPECT_EQ(entry->spare, 0u);
  EXPECT_EQ(bundle.BlobOffset(), 28u);
  EXPECT_EQ(bundle.BlobSize(), 3u);
  // Comparing addresses rather than contents shows that the bundle hands out the attached memory
  // itself, not a copy.
  EXPECT_EQ(bundle.FileData(0), AsBytes(bytes) + 28);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bundle.FileData(0)), 3), "abc");
  ASSERT_EQ(bundle.Chunks().size(), 2u);
  // A chunk's offset points at its payload, past the head: 28 + 3 + 12 = 43. The 46 bytes are a
  // 4-byte entry count, then 33 fixed bytes, a 4-byte name length and the 5 bytes of the name.
  EXPECT_EQ(bundle.Chunks().at(kFdirTag).offset, 43u);
  EXPECT_EQ(bundle.Chunks().at(kFdirTag).size, 46u);
}

// One malformed bundle: what labels a failure in the trace, and error is the complete exception
// text, not a part of it.
struct BrokenBundle {
  const char* what;
  std::string bytes;
  const char* error;
};

std::string Blob(std::string_view data = "abc") { return Chunk("blob", data); }
std::string Fdir(const std::vector<EntryFields>& entries) {
  return Chunk("fdir", Directory(entries));
}
EntryFields File(std::uint64_t offset, std::uint64_t size) { return {"a.txt", offset, size}; }

// Each case breaks one rule, or two at once to show which one is tested first.
std::vector<BrokenBundle> BrokenBundles() {
  // Large enough to make a sum wrap round. A payload at 28 with kMax - 10 bytes would seem to end
  // at 17, and a file at 2 with kMax bytes at 1, so a check that adds before it compares would
  // accept both.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // With both fields bad, the expected text shows that the reserved field is tested before the
  // compression.
  EntryFields badReservedAndCompression = File(0, 3);
  badReservedAndCompression.reserved2 = 1;
  badReservedAndCompression.compression = 1;
  // Offset 4 is past the 3-byte blob, and a size of 0 does not excuse it.
  EntryFields badRangeAndCompression = File(4, 0);
  badRangeAndCompression.compression = 1;
  EntryFields compressed = File(0, 3);
  compressed.compression = 1;
  EntryFields hugeName = File(0, 3);
  // A chunk start of 16 + 15 is exactly the file's length and 5000 is past it; both leave no chunk
  // to read, so the missing blob is reported, not a read error. Five stray bytes are too few for a
  // 12-byte chunk head. In the fdir cases, substr(0, 4 + 33) keeps the count and the fixed fields
  // so that the huge number lands where the name length is read, and substr(0, 20) stops 16 bytes
  // into the entry.
  return {
      {"shorter than a header", "arb", "bundle read error"},
      {"header cut short", Header().substr(0, 15), "bundle read error"},
      {"bad magic", Header({"arbx"}) + Blob() + Fdir({}), "bad format"},
      {"bad magic before bad version", Header({"ARBD", 1, 16, 1}), "bad format"},
      {"bad version before bad flags", Header({"arbd", 1, 16, 1}), "unsupported version"},
      {"bad flags", Header({"arbd", 0, 16, 2}) + Blob() + Fdir({}), "invalid flags"},
      {"bad flags with a chunk start past the end", Header({"arbd", 0, 9999, 1}), "invalid flags"},
      {"header alone", Header(), "missing blob chunk"},
      {"chunk start at the end of the file", Header({"arbd", 0, 16 + 15}) + Blob(),
       "missing blob chunk"},
      {"chunk start beyond the end", Header({"arbd", 0, 5000}) + Blob() + Fdir({}),
       "missing blob chunk"},
      {"payload one byte too long", Header() + ChunkHead("blob", 4) + "abc", "bad chunk"},
      {"payload size overflowing 64 bits", Header() + ChunkHead("blob", kMax - 10) + "abc",
       "bad chunk"},
      {"five stray bytes after the chunks", Header() + Blob() + Fdir({}) + "12345",
       "bundle read error"},
      {"no fdir", Header() + Blob(), "missing fdir chunk"},
      {"no blob, only fdir", Header() + Fdir({}), "missing blob chunk"},
      {"fdir without its entry count", Header() + Blob() + Chunk("fdir", "12"),
       "bundle read error"},
      {"reserved field set", Header() + Blob() + Fdir({badReservedAndCompression}),
       "bad file entry"},
      {"file past the blob", Header() + Blob() + Fdir({File(3, 1)}), "bad file entry"},
      {"offset past the blob, tested before compression",
       Header() + Blob() + Fdir({badRangeAndCompression}), "bad file entry"},
      {"offset plus size overflowing 64 bits", Header() + Blob() + Fdir({File(2, kMax)}),
       "bad file entry"},
      {"compression 1", Header() + Blob() + Fdir({compressed}), "bad file compression"},
      {"entry count one too high", Header() + Blob() + Chunk("fdir", Directory(2, {File(0, 3)})),
       "bundle read error"},
      {"name longer than the fdir payload",
       Header() + Blob() +
           Chunk("fdir", Directory({hugeName}).substr(0, 4 + 33) + fakes::U32(0xFFFFFFFF)),
       "bundle read error"},
      {"entry cut short inside fdir",
       Header() + Blob() + Chunk("fdir", Directory({File(0, 3)}).substr(0, 20)),
       "bundle read error"},
  };
}

TEST(AssetBundle, ReportsTheFirstBrokenRuleWithItsText) {
  for (const BrokenBundle& broken : BrokenBundles()) {
    SCOPED_TRACE(broken.what);
    AssetBundle bundle;
    bundle.AttachMemory(AsBytes(broken.bytes), broken.bytes.size());
    try {
      bundle.ReadIndex();
      // Not a fatal failure, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::range_error& error) {
      // std::range_error derives from std::runtime_error, so its handler has to come first; the
      // other one would otherwise take the read errors too.
      EXPECT_STREQ(error.what(), broken.error);
      EXPECT_STREQ(broken.error, "bundle read error") << "only read errors are range errors";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), broken.error);
    }
  }
}

TEST(AssetBundle, AcceptsTheLayoutsTheFormatAllows) {
  const std::string otherChunk = Chunk("meta", "ignored");
  const std::string secondFdir = Chunk("fdir", Directory({{"other.txt", 0, 1}}));
  const std::string bytes = Header() + Blob() + otherChunk + Fdir({File(0, 3)}) + secondFdir;
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  EXPECT_NE(bundle.FindFile("a.txt"), nullptr);
  EXPECT_EQ(bundle.FindFile("other.txt"), nullptr) << "a second fdir is ignored";
  // Four chunks but three tags: the map is keyed by tag, and the repeated fdir adds nothing.
  EXPECT_EQ(bundle.Chunks().size(), 3u);

  // Chunk order is free. An entry's range can be judged only against the blob's size, so a
  // directory that comes first must not be checked before the blob is known.
  const std::string fdirFirst = Header() + Fdir({File(1, 2)}) + Blob();
  AssetBundle reversed;
  ReadFromMemory(reversed, fdirFirst);
  ASSERT_NE(reversed.FindFile("a.txt"), nullptr);
  EXPECT_EQ(*reinterpret_cast<const char*>(reversed.FileData(reversed.FindFile("a.txt")->offset)),
            'b');

  const std::string emptyBytes = Header() + Blob("") + Fdir({});
  AssetBundle empty;
  ReadFromMemory(empty, emptyBytes);
  EXPECT_TRUE(empty.Files().empty());
}

// An offset equal to the blob's size is valid for an empty file: 3 + 0 does not pass 3, whereas 3
// + 1 is among the broken bundles.
TEST(AssetBundle, AcceptsAnEmptyFileAtTheEndOfTheBlob) {
  const std::string bytes = Header() + Blob() + Fdir({File(3, 0)});
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  ASSERT_NE(bundle.FindFile("a.txt"), nullptr);
  EXPECT_EQ(bundle.FindFile("a.txt")->size, 0u);
}

TEST(AssetBundle, KeepsTheFirstOfTwoEntriesWithOneName) {
  const std::string bytes = Header() + Blob() + Fdir({File(1, 2), File(0, 1)});
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  ASSERT_EQ(bundle.Files().size(), 1u);
  EXPECT_EQ(bundle.FindFile("a.txt")->offset, 1u);
  EXPECT_EQ(bundle.FindFile("a.txt")->size, 2u);
}

// The repeats of c and m are not next to their first entries, so comparing neighbours in file
// order would miss them. The entries at offsets 3 and 5 must lose, which leaves four of six.
TEST(AssetBundle, KeepsTheFirstEntryOfANameWhateverTheOrderOfNames) {
  const std::string bytes =
      Header() + Blob("abcdef") +
      Fdir({{"m", 0, 1}, {"c", 1, 1}, {"z", 2, 1}, {"c", 3, 1}, {"a", 4, 1}, {"m", 5, 1}});
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  ASSERT_EQ(bundle.Files().size(), 4u);
  for (const auto& [name, offset] : {std::pair{"a", 4u}, {"c", 1u}, {"m", 0u}, {"z", 2u}}) {
    ASSERT_NE(bundle.FindFile(name), nullptr) << name;
    EXPECT_EQ(bundle.FindFile(name)->offset, offset) << name;
  }
}

TEST(AssetBundle, ComparesNamesByteForByte) {
  const std::string bytes = fakes::MakeBundle({{"index.html", "x"}, {"img/logo.png", "y"}});
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  EXPECT_NE(bundle.FindFile("index.html"), nullptr);
  EXPECT_EQ(bundle.FindFile("Index.html"), nullptr);
  EXPECT_EQ(bundle.FindFile("img\\logo.png"), nullptr);
  EXPECT_EQ(bundle.FindFile("index.htm"), nullptr);
  bundle.Clear();
  EXPECT_EQ(bundle.FindFile("index.html"), nullptr);
}

// The first two entries stay, the third stops the read, and d.txt is not reached although it is
// valid.
TEST(AssetBundle, KeepsWhatItReadBeforeAFailure) {
  EntryFields third{"c.txt", 2, 1};
  third.compression = 1;
  const std::string bytes =
      Header() + Blob() + Fdir({{"a.txt", 0, 1}, {"b.txt", 1, 1}, third, {"d.txt", 0, 1}});
  AssetBundle bundle;
  bundle.AttachMemory(AsBytes(bytes), bytes.size());
  // The inner handler checks the text and throws again, because EXPECT_THROW looks at the type
  // alone.
  EXPECT_THROW(
      {
        try {
          bundle.ReadIndex();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "bad file compression");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(bundle.Files().size(), 2u);
  EXPECT_NE(bundle.FindFile("b.txt"), nullptr);
  EXPECT_EQ(bundle.FindFile("c.txt"), nullptr);
  EXPECT_EQ(bundle.BlobSize(), 3u);
  EXPECT_EQ(*reinterpret_cast<const char*>(bundle.FileData(bundle.FindFile("b.txt")->offset)), 'b');
}

// Unsorted names and a repeat come before the entry that throws. Whatever order the lookup relies
// on must therefore hold after a failed read too, not just after a complete one.
TEST(AssetBundle, EntriesReadOutOfOrderBeforeAFailureStayFindable) {
  EntryFields broken{"e.txt", 0, 1};
  broken.reserved2 = 7;
  const std::string bytes =
      Header() + Blob() + Fdir({{"c.txt", 2, 1}, {"a.txt", 0, 1}, {"c.txt", 1, 1}, broken});
  AssetBundle bundle;
  bundle.AttachMemory(AsBytes(bytes), bytes.size());
  EXPECT_THROW(bundle.ReadIndex(), std::runtime_error);
  ASSERT_EQ(bundle.Files().size(), 2u);
  ASSERT_NE(bundle.FindFile("a.txt"), nullptr);
  ASSERT_NE(bundle.FindFile("c.txt"), nullptr);
  EXPECT_EQ(bundle.FindFile("c.txt")->offset, 2u);
}

// B is 0x42, a is 0x61 and b is 0x62, so the capital comes first, and a precedes a/x because it is
// its prefix.
TEST(AssetBundle, ListsNamesInByteOrder) {
  const std::string bytes =
      Header() + Blob("abcd") + Fdir({{"b", 0, 1}, {"B", 1, 1}, {"a/x", 2, 1}, {"a", 3, 1}});
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  std::vector<std::string> names;
  for (const BundleFileEntry& entry : bundle.Files()) names.emplace_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a/x", "b"}));
}

TEST(AssetBundle, RefusesToReadWithoutASource) {
  AssetBundle bundle;
  try {
    bundle.ReadIndex();
    ADD_FAILURE() << "read without a source";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "invalid read mode");
  }
  try {
    bundle.FileData(0);
    ADD_FAILURE() << "file data without a source";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "wrong read mode");
  }
}

// The bundle has 89 bytes. 80 + 100 runs past them, and the largest 64-bit value plus 2 wraps
// round to 1, which would look in range if the plain sum were compared.
TEST(AssetBundle, RefusesADirectoryOutsideTheSource) {
  const std::string bytes = Example();
  AssetBundle bundle;
  ReadFromMemory(bundle, bytes);
  EXPECT_THROW(bundle.ReadDirectory(80, 100), std::range_error);
  EXPECT_THROW(bundle.ReadDirectory(std::numeric_limits<std::uint64_t>::max(), 2),
               std::range_error);
}

}  // namespace
}  // namespace arbora
