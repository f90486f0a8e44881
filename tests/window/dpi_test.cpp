/*
 * Checks how logical lengths become device pixels and which decoration the main window gets.
 * DpiScale reads the DPI from a fake window system, so each test sets that value before the first
 * scaling call. The measured value is then kept, which is why every case builds its own scale.
 */
#include "arbora/window/dpi.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace arbora {
namespace {

struct DpiCase {
  int dpi;
  std::int32_t logical;
  std::int32_t device;
};

class ScaleForDpiTest : public testing::TestWithParam<DpiCase> {};

TEST_P(ScaleForDpiTest, RoundsUpInSinglePrecision) {
  fakes::FakeWindowSystem windows;
  windows.dpi = GetParam().dpi;
  DpiScale scale(windows);
  EXPECT_EQ(scale.ScaleForDpi(GetParam().logical), GetParam().device);
}

// At 120 DPI the factor is 1.25: 801 gives 1001.25 and so 1002, while -3 gives -3.75 and so -3,
// because rounding goes up and not away from zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleForDpiTest,
    testing::Values(DpiCase{96, 1024, 1024}, DpiCase{96, -7, -7}, DpiCase{120, 1024, 1280},
                    DpiCase{120, 801, 1002}, DpiCase{120, 1, 2}, DpiCase{120, -3, -3},
                    DpiCase{144, 768, 1152}, DpiCase{144, 5, 8}, DpiCase{144, 1024, 1536},
                    // Double precision would give 881.
                    DpiCase{110, 768, 880},
                    // Beyond 32 bits after scaling: saturated.
                    DpiCase{96, INT32_MAX, INT32_MAX}, DpiCase{144, 2000000000, INT32_MAX},
                    DpiCase{144, INT32_MIN, INT32_MIN}, DpiCase{96, INT32_MIN, INT32_MIN}));

TEST(DpiScaleTest, MeasuresOnceAndRetriesWhileTheDpiIsUnknown) {
  fakes::FakeWindowSystem windows;
  windows.dpi = 0;
  DpiScale scale(windows);
  EXPECT_EQ(scale.ScaleForDpi(100), 0);
  windows.dpi = 144;
  EXPECT_EQ(scale.ScaleForDpi(100), 150);
  // The 144 is already kept, so this change is not seen: two reads in all, the failed one and the
  // good one.
  windows.dpi = 96;
  EXPECT_EQ(scale.ScaleForDpi(100), 150);
  EXPECT_EQ(windows.dpiReads, 2);
}

// Without a caption there is no border to drag either.
TEST(MainWindowDecorationTest, FollowsCaptionAndResizable) {
  EXPECT_EQ(MainWindowDecoration(true, true), Decoration::Resizable);
  EXPECT_EQ(MainWindowDecoration(true, false), Decoration::FixedSize);
  EXPECT_EQ(MainWindowDecoration(false, true), Decoration::None);
  EXPECT_EQ(MainWindowDecoration(false, false), Decoration::None);
}

}  // namespace
}  // namespace arbora
