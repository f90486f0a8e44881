/*
 * Checks how the name in a package.json becomes an application id that can also name a desktop
 * file.
 */
#include "arbora/common/application_id.h"

#include <gtest/gtest.h>

#include <string>

namespace arbora {
namespace {

struct IdCase {
  const char* name;
  std::string packageJson;
  std::string expected;
};

class ApplicationIdTest : public testing::TestWithParam<IdCase> {};

TEST_P(ApplicationIdTest, IsAValidDesktopFileIdFromTheName) {
  EXPECT_EQ(ApplicationIdFromPackageJson(GetParam().packageJson), GetParam().expected);
}

// Replacement works on bytes: the accented letter is two bytes in UTF-8 and leaves two dashes,
// which stay because they are not at the start. Leading dots and replaced characters are dropped,
// so a name made of nothing else ends up empty and gets the fallback, as do a wrong type and
// broken JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationIdTest,
    testing::Values(IdCase{"ReverseDnsKept", R"({"name":"com.example.Game_2"})",
                           "com.example.Game_2"},
                    IdCase{"SpacesAndSlashesBecomeDashes", R"({"name":"My Game/2"})", "My-Game-2"},
                    IdCase{"NpmScopeLosesItsLeadingAt", R"({"name":"@studio/space-game"})",
                           "studio-space-game"},
                    IdCase{"LeadingDotsDropped", R"({"name":"..hidden"})", "hidden"},
                    IdCase{"NonAsciiBytesEachBecomeADash", R"({"name":"caf\u00e9"})", "caf--"},
                    IdCase{"NothingLeftFallsBack", R"({"name":"@@ "})", "arbora"},
                    IdCase{"EmptyNameFallsBack", R"({"name":""})", "arbora"},
                    IdCase{"NumberNameFallsBack", R"({"name":7})", "arbora"},
                    IdCase{"NotJsonFallsBack", "{name", "arbora"}),
    [](const testing::TestParamInfo<IdCase>& instance) { return instance.param.name; });

TEST(ApplicationIdTest, IsCutSoThatItsDesktopFileNameFits) {
  // The suffix takes 8 bytes, so 400 letters are cut to 247; 255 bytes is the usual limit for a
  // file name on Linux.
  const std::string id = ApplicationIdForName(std::string(400, 'a'));
  EXPECT_EQ((id + ".desktop").size(), 255u);
}

}  // namespace
}  // namespace arbora
