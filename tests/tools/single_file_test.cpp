// The single-file app's trailer and the unpacking of its archive, made by the system's tar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fakes/temp_folder.h"
#include "single-starter/single_file_format.h"
#include "single-starter/tar_extract.h"

namespace arbora::pack {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

void Extract(const fs::path& archive, const fs::path& destination) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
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
  escaping.replace(0, 4, "../x");
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t fileSize;
  };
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
  ASSERT_GT(deep.size(), 100u);
  folder.Write("app/arbora", "#!/bin/sh\nexit 3\n");
  folder.Write("app/www/assets.dat", std::string(70000, 'x'));
  folder.Write("app/" + deep, "elf");
  folder.Write("app/empty", "");
  fs::create_directories(source / "empty-folder");
  fs::permissions(source / "arbora", fs::perms(0755));
  fs::permissions(source / "www/assets.dat", fs::perms(0600));
  fs::create_symlink("lib/libfoo.so.1.2", source / "libfoo.so.1");
  // GNU tar's own format carries a long name in an entry before it, POSIX ustar splits it.
  for (const std::string format : {"gnu", "ustar"}) {
    SCOPED_TRACE(format);
    const fs::path archive = folder.Path() / "app.tar.gz";
    Shell("tar --format=" + format + " -C " + source.string() + " -czf " + archive.string() + " .");
    const fs::path out = folder.Path() / ("out-" + format);
    fs::create_directories(out);
    ::umask(077);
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
    EXPECT_EQ(std::system((out / "arbora").c_str()), 3 << 8);
  }
}

TEST(TarExtract, RefusesWhatItMustNotUnpack) {
  fakes::TempFolder folder;
  folder.Write("src/a", "a");
  fs::create_hard_link(folder.Path() / "src/a", folder.Path() / "src/b");
  Shell("head -c 20000 /dev/urandom > " + (folder.Path() / "big").string());
  struct Case {
    const char* what;
    std::string make;
  };
  const std::string dir = folder.Path().string();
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
    fs::remove_all(folder.Path() / "x");
  }
}

}  // namespace
}  // namespace arbora::pack
