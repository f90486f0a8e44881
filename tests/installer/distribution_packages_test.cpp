/*
 * Checks how the text of an os-release file leads to the web engine's package and install command.
 * ParseOsRelease turns the text into fields, and WebEnginePackageFor picks a package from the ID
 * first and then from the names it is like. Distributions it does not know give no package.
 */
#include "arbora/installer/distribution_packages.h"

#include <gtest/gtest.h>

#include <string>

namespace arbora {
namespace {

TEST(DistributionPackagesTest, TheEnginePackageFollowsTheDistributionAndWhatItIsLike) {
  struct Case {
    const char* osRelease;
    // No value means that the distribution is not recognised, and command is then not compared.
    std::optional<std::string> package;
    std::string command;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "libwebkit2gtk-4.1-0",
       "sudo apt install libwebkit2gtk-4.1-0"},
      {"ID=ubuntu\nID_LIKE=debian\n", "libwebkit2gtk-4.1-0",
       "sudo apt install libwebkit2gtk-4.1-0"},
      // Derivatives name their parents, closest first; quoted lists are read word by word.
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "libwebkit2gtk-4.1-0",
       "sudo apt install libwebkit2gtk-4.1-0"},
      {"ID=fedora\nVERSION_ID=40\n", "webkit2gtk4.1", "sudo dnf install webkit2gtk4.1"},
      {"ID=arch\n", "webkit2gtk-4.1", "sudo pacman -S webkit2gtk-4.1"},
      {"ID=manjaro\nID_LIKE=arch\n", "webkit2gtk-4.1", "sudo pacman -S webkit2gtk-4.1"},
      {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", "libwebkit2gtk-4_1-0",
       "sudo zypper install libwebkit2gtk-4_1-0"},
      {"ID='opensuse-leap'\n", "libwebkit2gtk-4_1-0", "sudo zypper install libwebkit2gtk-4_1-0"},
      // The ID wins over what it is like.
      {"ID=fedora\nID_LIKE=debian\n", "webkit2gtk4.1", "sudo dnf install webkit2gtk4.1"},
      {"# ID=debian\nID=gentoo\n", std::nullopt, ""},
      {"ID=nixos\n", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"IDX=debian\nID_LIKE_NOT=debian\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osRelease);
    const auto package = WebEnginePackageFor(ParseOsRelease(c.osRelease));
    ASSERT_EQ(package.has_value(), c.package.has_value());
    if (!package) continue;
    EXPECT_EQ(package->package, *c.package);
    EXPECT_EQ(package->command, c.command);
  }
}

TEST(DistributionPackagesTest, ValuesAreUnquotedAsTheShellWould) {
  // Escaped quotes lose their backslash, so the name ends up as My "Distro" 1, and an empty
  // ID_LIKE gives an empty list, not a list with one empty word.
  const OsRelease release =
      ParseOsRelease("PRETTY_NAME=\"My \\\"Distro\\\" 1\"\nID=mine\r\nID_LIKE=\n");
  EXPECT_EQ(release.prettyName, "My \"Distro\" 1");
  EXPECT_TRUE(release.idLike.empty());
}

}  // namespace
}  // namespace arbora
