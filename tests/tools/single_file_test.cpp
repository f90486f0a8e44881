// The single-file app's trailer and the unpacking of its archive, made by the system's tar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fakes/temp_folder.h"
#include "single-starter/sha256.h"
#include "single-starter/single_file_format.h"
#include "single-starter/tar_extract.h"
#include "single-starter/unpacked_stamp.h"

namespace arbora::pack {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes come back unaltered. A file that can't be opened gives an empty
// string and no error, so a comparison with empty text proves nothing about the file's existence;
// the test of an empty file asks is_regular_file instead.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_EQ needs a function returning void and, on failure, leaves only this helper. The calling
// test is marked as failed but carries on with its next line.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

void Extract(const fs::path& archive, const fs::path& destination) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Closes the descriptor on every way out, the exception of a refused archive included. The
  // refusal tests depend on that: the bit flip test alone opens an archive once per tested byte.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ExtractTarGz(fd, destination);
}

TEST(SingleFileTrailer, ReadsBackWhatItWroteAtTheEndOfTheFile) {
  const SingleFileTrailer written{"my-game-0123456789abcdef", 4096, 1000};
  const std::string bytes = EncodeTrailer(written);
  ASSERT_EQ(bytes.size(), kTrailerSize);
  // The second argument is the size of the whole file, which has to be payload offset plus payload
  // size plus trailer, here 4096 + 1000 + kTrailerSize.
  const SingleFileTrailer read = DecodeTrailer(bytes, 4096 + 1000 + kTrailerSize);
  EXPECT_EQ(read.cacheName, written.cacheName);
  EXPECT_EQ(read.payloadOffset, 4096u);
  EXPECT_EQ(read.payloadSize, 1000u);
}

TEST(SingleFileTrailer, RefusesTrailersThatDoNotFitTheirFile) {
  const std::string good = EncodeTrailer({"game-1", 100, 50});
  std::string otherMagic = good;
  otherMagic.back() = 'x';
  std::string escaping = good;
  // Four bytes replace four, so the trailer keeps its length and its ending, and the refusal can
  // come only from the changed content.
  escaping.replace(0, 4, "../x");
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t fileSize;
  };
  // The good trailer describes 100 + 50 bytes before itself, so 150 + kTrailerSize is the one size
  // that fits. The cases at 149 and 151 miss it by a byte on either side. With a size of 10,
  // subtracting the trailer from the unsigned file size would wrap around to a huge number.
  const Case cases[] = {
      {"a program without an app", otherMagic, 150 + kTrailerSize},
      {"a file cut short", good, 149 + kTrailerSize},
      {"a file grown", good, 151 + kTrailerSize},
      {"a file smaller than its trailer", good, 10},
      {"a cache name leaving the cache", escaping, 150 + kTrailerSize},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(DecodeTrailer(c.bytes, c.fileSize), std::runtime_error) << c.what;
  }
  // The writer turns down bad names too, but with invalid_argument where the reader throws
  // runtime_error. The names are empty, stand for a folder itself or its parent, hold a slash or a
  // space, or are 64 characters long.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                  std::string("a/b"), std::string("a b"), std::string(64, 'a')}) {
    EXPECT_THROW(EncodeTrailer({name, 0, 0}), std::invalid_argument) << name;
  }
}

TEST(TarExtract, UnpacksFilesFoldersLinksAndLongNamesWithTheirModes) {
  fakes::TempFolder folder;
  const fs::path source = folder.Path() / "app";
  const std::string deep =
      "webview2/lib/gstreamer-1.0/a-rather-long-folder-name-for-the-plugins-of-the-engine/"
      "libgstcoreelements-with-a-long-name.so";
  // The name field of a tar header holds 100 bytes, so only a longer path makes both formats use
  // their way of storing long names. A shortened path would leave that code untested.
  ASSERT_GT(deep.size(), 100u);
  folder.Write("app/arbora", "#!/bin/sh\nexit 3\n");
  // Tar stores content in blocks of 512 bytes. 70000 is 136 full blocks and 368 bytes, so the
  // extractor has to skip 144 bytes of padding to find the next header.
  folder.Write("app/www/assets.dat", std::string(70000, 'x'));
  folder.Write("app/" + deep, "elf");
  folder.Write("app/empty", "");
  fs::create_directories(source / "empty-folder");
  fs::permissions(source / "arbora", fs::perms(0755));
  fs::permissions(source / "www/assets.dat", fs::perms(0600));
  // The target doesn't exist, so the link has to be recreated from its text alone, without being
  // followed. The check below compares that text through read_symlink for the same reason.
  fs::create_symlink("lib/libfoo.so.1.2", source / "libfoo.so.1");
  // GNU tar's own format carries a long name in an entry before it, POSIX ustar splits it.
  for (const std::string format : {"gnu", "ustar"}) {
    SCOPED_TRACE(format);
    const fs::path archive = folder.Path() / "app.tar.gz";
    Shell("tar --format=" + format + " -C " + source.string() + " -czf " + archive.string() + " .");
    const fs::path out = folder.Path() / ("out-" + format);
    fs::create_directories(out);
    ::umask(077);
    // Under a umask of 077 a file created with mode 0755 ends up as 0700. The mode checks below
    // therefore pass only if the extraction sets the modes itself instead of relying on creation.
    Extract(archive, out);
    ::umask(022);
    EXPECT_EQ(ReadAll(out / "arbora"), "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(fs::status(out / "arbora").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(out / "www/assets.dat").permissions(), fs::perms(0600));
    EXPECT_EQ(ReadAll(out / "www/assets.dat"), std::string(70000, 'x'));
    EXPECT_EQ(ReadAll(out / deep), "elf");
    EXPECT_TRUE(fs::is_regular_file(out / "empty"));
    EXPECT_TRUE(fs::is_directory(out / "empty-folder"));
    EXPECT_EQ(fs::read_symlink(out / "libfoo.so.1"), "lib/libfoo.so.1.2");
    // std::system returns a wait status that has the exit code in its second byte, so exit 3 reads
    // as 3 << 8, which is 768. Running the script also proves that it can be executed.
    EXPECT_EQ(std::system((out / "arbora").c_str()), 3 << 8);
  }
}

TEST(TarExtract, RefusesWhatItMustNotUnpack) {
  fakes::TempFolder folder;
  folder.Write("src/a", "a");
  fs::create_hard_link(folder.Path() / "src/a", folder.Path() / "src/b");
  // Random bytes don't compress, so the archive of this file stays far larger than 300 bytes and
  // the cut at 300 lands inside the compressed data.
  Shell("head -c 20000 /dev/urandom > " + (folder.Path() / "big").string());
  struct Case {
    const char* what;
    std::string make;
  };
  const std::string dir = folder.Path().string();
  // Each command leaves its archive at t.tgz, replacing the one before. Without -P, tar would
  // strip the leading "../" from the member name and the first case would test nothing. In the
  // second case a and b are one inode, so tar stores the second name as a hard link entry.
  const Case cases[] = {
      {"a name leaving the folder", "tar -C " + dir + "/src -P -czf " + dir + "/t.tgz ../big"},
      {"a hard link", "tar -C " + dir + "/src -czf " + dir + "/t.tgz a b"},
      {"an archive cut short", "tar -C " + dir + " -czf " + dir + "/whole.tgz big && head -c 300 " +
                                   dir + "/whole.tgz > " + dir + "/t.tgz"},
      {"no gzip at all", "printf 'plain text' > " + dir + "/t.tgz"},
  };
  for (const Case& c : cases) {
    Shell(c.make);
    // "../big" from here would be x/big.
    const fs::path out = folder.Path() / "x/out";
    fs::create_directories(out);
    EXPECT_THROW(Extract(folder.Path() / "t.tgz", out), std::runtime_error) << c.what;
    EXPECT_FALSE(fs::exists(folder.Path() / "x/big")) << c.what;
    // Takes away whatever was unpacked before the refusal, so the next case starts with an empty
    // folder.
    fs::remove_all(folder.Path() / "x");
  }
}

TEST(TarExtract, NeverUnpacksABitFlipOfTheCompressedStream) {
  fakes::TempFolder folder;
  const std::string program = "#!/bin/sh\n";
  const std::string assets = std::string(3000, 'a') + "end";
  folder.Write("src/arbora", program);
  folder.Write("src/www/assets.dat", assets);
  Shell("tar -C " + (folder.Path() / "src").string() + " -czf " +
        (folder.Path() / "t.tgz").string() + " .");
  const std::string whole = ReadAll(folder.Path() / "t.tgz");
  // gzip's own header (its first ten bytes: time, flags, system) is outside its check; the
  // starter's digest of the whole archive covers those. A flip of the bits that pad deflate's
  // last byte changes nothing, so "refused or the same game" is the rule.
  int refused = 0;
  for (std::size_t at = 10; at < whole.size(); ++at) {
    std::string flipped = whole;
    // Flips one bit per byte and moves through the bit positions: byte 10 loses or gains bit 2,
    // byte 11 bit 3, byte 16 bit 0.
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before Extract opens it.
    std::ofstream(folder.Path() / "f.tgz", std::ios::binary | std::ios::trunc) << flipped;
    const fs::path out = folder.Path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    try {
      Extract(folder.Path() / "f.tgz", out);
    } catch (const std::runtime_error&) {
      // Only runtime_error counts as a refusal; another exception type would end the test as a
      // failure. An archive that is accepted goes on to the content checks below.
      ++refused;
      continue;
    }
    EXPECT_EQ(ReadAll(out / "arbora"), program) << "byte " << at;
    EXPECT_EQ(ReadAll(out / "www/assets.dat"), assets) << "byte " << at;
  }
  // Guards against a loop that never saw a refusal, for example because the archive was empty.
  EXPECT_GT(refused, 0);
}

TEST(Sha256, MatchesPublishedDigestsWhateverThePieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // SHA-256 works on blocks of 64 bytes, so 63 makes pieces straddle the block borders, 64 meets
    // them exactly and 1000 spans several. Size plus one hands over the input in a single call.
    // The empty input never reaches Update, so its digest comes from FinishHex alone.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                    std::size_t{1000}, c.input.size() + 1}) {
      Sha256 digest;
      for (std::size_t at = 0; at < c.input.size(); at += piece) {
        digest.Update(c.input.data() + at, std::min(piece, c.input.size() - at));
      }
      EXPECT_EQ(digest.FinishHex(), c.digest) << c.input.size() << " in pieces of " << piece;
    }
  }
}

// A game unpacked with its record, as the starter leaves it.
class UnpackedGame : public ::testing::Test {
 protected:
  // Runs before each test: builds a small game, packs it, and unpacks it into game_ while the
  // stamp collects every reported entry. The record is written last, once all entries have been
  // added.
  void SetUp() override {
    folder_.Write("src/arbora", "#!/bin/sh\nexit 0\n");
    folder_.Write("src/package.json", R"({"name":"game"})");
    folder_.Write("src/www/assets.dat", std::string(5000, 'x'));
    folder_.Write("src/webview2/lib/libengine.so", std::string(9000, 'e'));
    fs::permissions(folder_.Path() / "src/arbora", fs::perms(0755));
    fs::create_symlink("libengine.so", folder_.Path() / "src/webview2/lib/libengine.so.1");
    const fs::path archive = folder_.Path() / "game.tgz";
    Shell("tar -C " + (folder_.Path() / "src").string() + " -czf " + archive.string() + " .");
    fs::create_directories(game_);
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    UnpackedStamp stamp;
    ExtractTarGz(fd, game_, [&stamp](const UnpackedEntry& entry) { stamp.Add(entry); });
    ::close(fd);
    stamp.Write(game_);
  }

  fakes::TempFolder folder_;
  // Initialised from folder_, so it has to stay declared after it; members are constructed in the
  // order of their declaration.
  const fs::path game_ = folder_.Path() / "game";
};

TEST_F(UnpackedGame, IsWholeAsUnpackedAndWhenOnlyItsTimesChange) {
  EXPECT_EQ(UnpackedStamp::FindDamage(game_), std::nullopt);
  // Sets new times and leaves content, size and mode alone, which must not count as damage.
  Shell("touch " + (game_ / "www/assets.dat").string() + " " + (game_ / "arbora").string());
  EXPECT_EQ(UnpackedStamp::FindDamage(game_), std::nullopt);
}

TEST_F(UnpackedGame, FindsEachDamageAPlayerMeets) {
  struct Case {
    const char* what;
    std::string damage;
  };
  const std::string g = game_.string();
  // Several cases keep the file's size, so a comparison of sizes alone would miss them: dd
  // overwrites one byte at offset 4000 of 5000, and "gxme" is as long as "game". The record is cut
  // by way of a second file, because redirecting head into its own input would empty it first.
  const Case cases[] = {
      {"the program deleted", "rm " + g + "/arbora"},
      {"the bundle deleted", "rm " + g + "/www/assets.dat"},
      {"the bundle changed in place",
       "printf y | dd of=" + g + "/www/assets.dat bs=1 seek=4000 conv=notrunc status=none"},
      {"a module cut short", "truncate -s 4096 " + g + "/webview2/lib/libengine.so"},
      {"package.json garbled", "printf '{\"name\":\"gam' > " + g + "/package.json.x && mv " + g +
                                   "/package.json.x " + g + "/package.json"},
      {"package.json garbled at its size", "printf '{\"name\":\"gxme\"}' > " + g + "/package.json"},
      {"the program no longer runnable", "chmod 644 " + g + "/arbora"},
      {"a link pointing elsewhere", "ln -sfn libother.so " + g + "/webview2/lib/libengine.so.1"},
      {"the record cut short", "head -c 60 " + g + "/.arbora-unpacked > " + g + "/r && mv " + g +
                                   "/r " + g + "/.arbora-unpacked"},
      {"the record deleted", "rm " + g + "/.arbora-unpacked"},
  };
  const fs::path pristine = folder_.Path() / "pristine";
  Shell("cp -a " + g + " " + pristine.string());
  for (const Case& c : cases) {
    fs::remove_all(game_);
    Shell("cp -a " + pristine.string() + " " + g);
    // Proves that the fresh copy is whole, so damage found afterwards comes from this case's
    // command. The copy is made with cp -a to keep modes, times and links.
    ASSERT_EQ(UnpackedStamp::FindDamage(game_), std::nullopt) << c.what;
    Shell(c.damage);
    EXPECT_NE(UnpackedStamp::FindDamage(game_), std::nullopt) << c.what;
  }
}

TEST_F(UnpackedGame, KeepsNamesThatAreNotUtf8OrHoldSpaces) {
  fakes::TempFolder other;
  // The byte 0xe9 followed by "%" is not valid UTF-8, the newline would break a record kept in
  // lines, and "%41" would turn into "A" if it were unescaped without having been escaped.
  const std::string odd = "Spiel \xe9%41\n.png";
  other.Write("src/www/" + odd, "img");
  const fs::path archive = other.Path() / "odd.tgz";
  Shell("tar -C " + (other.Path() / "src").string() + " -czf " + archive.string() + " .");
  const fs::path out = other.Path() / "out";
  fs::create_directories(out);
  UnpackedStamp stamp;
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ExtractTarGz(fd, out, [&stamp](const UnpackedEntry& entry) { stamp.Add(entry); });
  ::close(fd);
  stamp.Write(out);
  EXPECT_EQ(UnpackedStamp::FindDamage(out), std::nullopt);
  // Removing the file shows that its odd name really was recorded; a stamp that had skipped it
  // would pass the check above just as well.
  fs::remove(out / "www" / odd);
  EXPECT_NE(UnpackedStamp::FindDamage(out), std::nullopt);
}

}  // namespace
}  // namespace arbora::pack
