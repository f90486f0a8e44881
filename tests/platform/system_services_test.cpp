#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gtk_system_services.h"

namespace arbora {
namespace {

TEST(GtkSystemServices, ExecutablePathIsTheCanonicalRunningProgram) {
  GtkSystemServices system;
  const std::string path = system.ExecutablePath();
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_gtk_tests");
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical(path));
}

// The user directories come from the XDG configuration; what has no entry, or no folder on
// disk, has no location. Screenshots appear under Pictures when a tool first saves there.
// Saved games have a folder of their own under the user's data folder.
TEST(GtkSystemServices, KnownFoldersFollowTheUserDirectories) {
  const auto config = std::filesystem::temp_directory_path() / "arbora-xdg-test";
  const auto pictures = config / "pics";
  std::filesystem::create_directories(pictures);
  std::ofstream(config / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\nXDG_DOCUMENTS_DIR=\""
      << (config / "removed").string() << "\"\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  g_reload_user_special_dirs_cache();

  GtkSystemServices system;
  const struct {
    KnownFolder folder;
    std::string expected;
  } cases[] = {
      {KnownFolder::Pictures, pictures.string()},
      {KnownFolder::Screenshots, pictures.string() + "/Screenshots"},
      {KnownFolder::Documents, ""},
      {KnownFolder::Videos, ""},
      {KnownFolder::SavedGames, std::string(g_get_user_data_dir()) + "/Saved Games"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system.KnownFolderPath(c.folder), c.expected) << static_cast<int>(c.folder);
  }
  std::filesystem::remove_all(config);
}

TEST(GtkSystemServices, SetEnvironmentVariableReachesTheProcess) {
  GtkSystemServices system;
  system.SetEnvironmentVariable("ARBORA_TEST_VARIABLE", "value one");
  ASSERT_NE(std::getenv("ARBORA_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(std::getenv("ARBORA_TEST_VARIABLE"), "value one");
}

}  // namespace
}  // namespace arbora
