// What an app folder needs from the system, read from real ELF files made on the spot.
#include "export/system_needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes/temp_folder.h"

namespace arbora::pack {
namespace {

namespace fs = std::filesystem;

void Compile(const fs::path& folder, const std::string& command) {
  ASSERT_EQ(std::system(("cd '" + folder.string() + "' && " + command).c_str()), 0) << command;
}

// A program that links libm and a library shipped beside it, which links libz: the shipped one
// is no need of the system's, libm is the program's own (required), libz only the library's.
TEST(SystemNeeds, ListsTheSystemsLibrariesWithTheirVersionsAndWhatTheProgramNeedsItself) {
  fakes::TempFolder folder;
  const fs::path app = folder.Path();
  Compile(app,
          "printf '#include <zlib.h>\\nconst char* v(void) { return zlibVersion(); }\\n' > s.c && "
          "cc -shared -fPIC -o libshipped.so.1 -Wl,-soname,libshipped.so.1 s.c -lz && "
          "printf '#include <math.h>\\nconst char* v(void);\\n"
          "int main(int c, char** a) { (void)a; return (int)cbrt(c) + (v() != 0); }\\n' > m.c && "
          "cc -o program m.c -L. -l:libshipped.so.1 -lm -Wl,--no-as-needed && rm s.c m.c");
  const SystemNeeds needs = FindSystemNeeds(app, app / "program");

  EXPECT_FALSE(needs.contains("libshipped.so.1"));
  ASSERT_TRUE(needs.contains("libm.so.6"));
  EXPECT_TRUE(needs.at("libm.so.6").required);
  EXPECT_TRUE(needs.at("libc.so.6").required);
  ASSERT_TRUE(needs.contains("libz.so.1"));
  EXPECT_FALSE(needs.at("libz.so.1").required);
  EXPECT_TRUE(needs.at("libc.so.6").versions.contains("GLIBC_2.2.5"));

  const std::string text = SystemNeedsText(needs);
  EXPECT_NE(text.find("\n!libm.so.6 GLIBC_"), std::string::npos) << text;
  EXPECT_EQ(text.find("libshipped"), std::string::npos) << text;
}

TEST(SystemNeeds, TheHighestVersionComparesNumbersNotText) {
  struct Case {
    std::set<std::string> versions;
    std::string prefix;
    std::string highest;
  };
  const Case cases[] = {
      {{"GLIBC_2.2.5", "GLIBC_2.9", "GLIBC_2.35", "GLIBC_2.34"}, "GLIBC_", "2.35"},
      {{"GLIBCXX_3.4.9", "GLIBCXX_3.4.30", "CXXABI_1.3.13"}, "GLIBCXX_", "3.4.30"},
      {{"GLIBC_PRIVATE", "GLIBC_2.3"}, "GLIBC_", "2.3"},
      {{"CXXABI_1.3"}, "GLIBCXX_", ""},
  };
  for (const Case& c : cases) {
    SystemNeeds needs;
    needs["libx.so.1"].versions = c.versions;
    EXPECT_EQ(HighestVersion(needs, c.prefix), c.highest) << c.prefix;
  }
}

}  // namespace
}  // namespace arbora::pack
