/*
 * Runs FitWindow over a table of windows, frames, areas and resolutions. Each case expects either
 * a smaller size with its matching resolution, or no value when the window is to stay as it is.
 */
#include "window_fit.h"

#include <gtest/gtest.h>

#include <optional>

namespace arbora {
namespace {

struct FitCase {
  const char* name;
  Size window;
  Size frame;
  Size area;
  double resolution;
  std::optional<FittedWindow> expected;
};

class FitWindowTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitWindowTest, ShrinksOnlyWhatDoesNotFitAndKeepsTheRatio) {
  const FitCase& c = GetParam();
  const auto fit = FitWindow(c.window, c.frame, c.area, c.resolution);
  // Stops on a mismatch, so past the next line both values exist and can be dereferenced.
  ASSERT_EQ(fit.has_value(), c.expected.has_value());
  if (!fit) return;
  EXPECT_EQ(fit->size, c.expected->size);
  EXPECT_DOUBLE_EQ(fit->resolution, c.expected->resolution);
}

// The expected resolutions are multiples of 12. TooWideTakesTheWidthsFactor: 1280 / 1920 of 96 is
// 64, the step below is 60, and 1920 x 600 times 60 / 96 is 1200 x 375. NeverBelowOneStep would
// need 6.4 but stops at 12, so its 1200 x 900 still exceeds the area.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitWindowTest,
    testing::Values(
        FitCase{"FitsWithItsFrame", {1200, 900}, {16, 64}, {1280, 1024}, 144, std::nullopt},
        FitCase{"ExactlyFillsTheArea", {1280, 1024}, {}, {1280, 1024}, 96, std::nullopt},
        // 800 x 600 CSS pixels at 200 %: the width allows 79 %, so 158 %, and the step below
        // that is 150 %.
        FitCase{"TooTallAtTwiceTheScale",
                {1600, 1200},
                {16, 64},
                {1280, 1024},
                192,
                FittedWindow{{1200, 900}, 144}},
        FitCase{"TooWideTakesTheWidthsFactor",
                {1920, 600},
                {},
                {1280, 1024},
                96,
                FittedWindow{{1200, 375}, 60}},
        // 1.25 x 1.25 of 640 x 480 was rounded up to 1000 x 750; shrunk to 1.125 it is 900 x 675.
        FitCase{"FractionalResolution",
                {1000, 750},
                {},
                {960, 720},
                120,
                FittedWindow{{900, 675}, 108}},
        FitCase{
            "NeverBelowOneStep", {9600, 7200}, {}, {640, 480}, 96, FittedWindow{{1200, 900}, 12}},
        FitCase{
            "AreaSmallerThanTheFrameLeftAlone", {800, 600}, {16, 64}, {10, 10}, 96, std::nullopt}),
    [](const testing::TestParamInfo<FitCase>& instance) { return instance.param.name; });

}  // namespace
}  // namespace arbora
