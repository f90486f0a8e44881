// The RPM package's fields, the libraries it asks of the system, and a real rpmbuild of a small
// Debian package's tree.
#include "export/formats/rpm/rpm_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace {

namespace fs = std::filesystem;

// Matching by prefix lets a test ask for "libc.so.6(GLIBC_" without fixing the symbol version,
// which depends on the libraries of the machine running it.
bool Has(const std::vector<std::string>& list, const std::string& prefix) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& item) { return item.starts_with(prefix); });
}

AppMetadata App(const std::string& summary, const std::string& license,
                const std::string& homepage) {
  AppMetadata app;
  app.summary = summary;
  // The summary is repeated as the first paragraph, so the tests can check that a description of
  // several paragraphs survives whole.
  app.description = {summary, "Second paragraph."};
  app.license = license;
  app.homepage = homepage;
  return app;
}

TEST(RpmFields, TakeThePackagesVersionAndWhatPackageJsonSays) {
  struct Case {
    std::string version;
    std::string license;
    std::string homepage;
    std::string rpmVersion;
    std::string rpmLicense;
  };
  const Case cases[] = {
      {"1.0.0", "MIT", "https://g.example", "1.0.0", "MIT"},
      // An npm pre-release sorts before its release in RPM only with '~'.
      {"2.0.0-beta.1", "", "", "2.0.0~beta.1", "UNLICENSED"},
  };
  for (const Case& c : cases) {
    // A '-' separates version from release in RPM, so it cannot stay inside "2.0.0-beta.1". An
    // empty license turns into "UNLICENSED", whereas an empty homepage stays empty.
    const RpmFields fields = MakeRpmFields("game", c.version, App("Jump", c.license, c.homepage));
    EXPECT_EQ(fields.version, c.rpmVersion) << c.version;
    EXPECT_EQ(fields.license, c.rpmLicense) << c.version;
    EXPECT_EQ(fields.url, c.homepage) << c.version;
    EXPECT_EQ(fields.summary, "Jump");
    EXPECT_EQ(fields.description, (std::vector<std::string>{"Jump", "Second paragraph."}));
  }
}

TEST(RpmRequires, AsksForTheLibrariesTheTreeLinksButDoesNotHold) {
  const fs::path png = "/usr/lib/x86_64-linux-gnu/libpng16.so.16";
  const fs::path zlib = "/usr/lib/x86_64-linux-gnu/libz.so.1";
  // These are Debian's library paths for x86-64; on a machine laid out otherwise the test is
  // skipped, not failed.
  if (!fs::exists(png) || !fs::exists(zlib)) GTEST_SKIP() << "no libpng and zlib to link";
  fakes::TempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  fs::create_directories(tree / "usr/lib/game/lib");
  // copy_file follows symbolic links, so the tree gets the library's contents under the name that
  // other files link to.
  fs::copy_file(png, tree / "usr/lib/game/lib/libpng16.so.16");
  // A file that is no library must be passed over without disturbing the result.
  folder.Write("tree/usr/lib/game/README.txt", "not a library");

  const auto linked = ShippedRequires(tree);
  // libpng links zlib and the tree does not hold it yet, so it has to be asked of the system.
  // "()(64bit)" is RPM's form for a 64-bit library without a symbol version.
  EXPECT_TRUE(Has(linked, "libz.so.1()(64bit)"));
  EXPECT_TRUE(Has(linked, "libc.so.6(GLIBC_"));
  EXPECT_FALSE(Has(linked, "libpng16"));
  EXPECT_TRUE(std::is_sorted(linked.begin(), linked.end()));

  // With zlib now in the tree its requirement must vanish, while libc, still linked and not held,
  // must remain.
  fs::copy_file(zlib, tree / "usr/lib/game/lib/libz.so.1");
  const auto shipped = ShippedRequires(tree);
  EXPECT_FALSE(Has(shipped, "libz.so.1"));
  EXPECT_TRUE(Has(shipped, "libc.so.6(GLIBC_"));
  // A default-constructed iterator marks the end of the listing. Finding only the tree shows that
  // the scan left no working files beside it.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.Path()), {}),
            std::vector<fs::path>{tree});
}

TEST(RpmPackage, HoldsTheTreeOwningOnlyTheAppsFolderAndKeepsPercentSigns) {
  if (std::system("command -v rpmbuild >/dev/null") != 0) GTEST_SKIP() << "rpmbuild missing";
  fakes::TempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  folder.Write("tree/usr/lib/game/run", "#!/bin/sh\n");
  // The mode is octal; the executable bits must reach the package, where the listing below expects
  // -rwxr-xr-x.
  fs::permissions(tree / "usr/lib/game/run", fs::perms(0755));
  // The space and the '%' are both special in an RPM spec file, where '%' starts a macro and
  // spaces separate file names.
  folder.Write("tree/usr/lib/game/data dir/100% sure.txt", "x");
  // The link's target is relative, and the package must hold the link itself, not a copy of run.
  fs::create_symlink("run", tree / "usr/lib/game/start");
  folder.Write("tree/usr/share/applications/game.desktop", "[Desktop Entry]\n");
  folder.Write("tree/usr/share/icons/hicolor/64x64/apps/game.png", "png");
  const fs::path out = folder.Path() / "out";
  fs::create_directories(out);

  const RpmFields fields = MakeRpmFields("game", "1.0", App("100% fun", "", ""));
  const fs::path rpm = BuildRpmPackage(tree, fields, "game", out);
  EXPECT_EQ(rpm, out / ("game-1.0-1." + fields.architecture + ".rpm"));
  // The brackets make rpm repeat the format for each file. /usr/lib/game and its subfolder are
  // listed as folders, but /usr/share/applications and the icon folders are not, because other
  // packages share them.
  EXPECT_EQ(CommandLines("rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\\n]' " +
                         ShellQuote(rpm.string())),
            (std::vector<std::string>{
                "drwxr-xr-x /usr/lib/game", "drwxr-xr-x /usr/lib/game/data dir",
                "-rw-r--r-- /usr/lib/game/data dir/100% sure.txt", "-rwxr-xr-x /usr/lib/game/run",
                "lrwxrwxrwx /usr/lib/game/start", "-rw-r--r-- /usr/share/applications/game.desktop",
                "-rw-r--r-- /usr/share/icons/hicolor/64x64/apps/game.png"}));
  // The description spans three lines, "100% fun", an empty one and "Second paragraph.", so the
  // first output line also carries summary and license.
  EXPECT_EQ(CommandLines("rpm -qp --qf '%{SUMMARY}|%{LICENSE}|%{DESCRIPTION}' " +
                         ShellQuote(rpm.string())),
            (std::vector<std::string>{"100% fun|UNLICENSED|100% fun", "", "Second paragraph."}));
  // Only the package is left in the output folder.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(out), {}), std::vector<fs::path>{rpm});
  // The tree holds usr/lib/game and no usr/lib/other, so a name that does not fit the tree must
  // end in an exception.
  EXPECT_THROW(BuildRpmPackage(tree, fields, "other", out), std::runtime_error);
}

}  // namespace
}  // namespace arbora::pack
