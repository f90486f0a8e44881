// PosixFileSystem::PrepareWritableFolder on real folders. Read-only and full folders need an
// unprivileged user and a small file system: the end-to-end tests cover them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "arbora/posix/posix_file_system.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

TEST(PrepareWritableFolder, MakesEveryMissingFolderOwnerOnlyAndLeavesNoProbeBehind) {
  fakes::TempFolder temp;
  PosixFileSystem files;
  const std::string folder = temp.Slashed() + "home/.local/share/game";

  const FolderCheck check = files.PrepareWritableFolder(folder);

  EXPECT_EQ(check.state, FolderCheck::State::Usable) << check.reason;
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Again, over what exists now.
  EXPECT_EQ(files.PrepareWritableFolder(folder).state, FolderCheck::State::Usable);
}

TEST(PrepareWritableFolder, AFileOnTheWayIsNamed) {
  fakes::TempFolder temp;
  PosixFileSystem files;
  const std::string file = temp.Write("home", "");
  for (const std::string& folder : {file, file + "/.local/share/game"}) {
    SCOPED_TRACE(folder);
    const FolderCheck check = files.PrepareWritableFolder(folder);
    EXPECT_EQ(check.state, FolderCheck::State::NotAFolder);
    EXPECT_EQ(check.culprit, file);
  }
}

TEST(PrepareWritableFolder, ARelativePathCannotBeMade) {
  PosixFileSystem files;
  EXPECT_EQ(files.PrepareWritableFolder(".local/share/game").state,
            FolderCheck::State::CannotCreate);
}

}  // namespace
}  // namespace arbora
