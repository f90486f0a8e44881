// The main window's commands: client size at every DPI, fullscreen and back.
#include "arbora/window/window_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "fakes/fake_platform.h"

namespace arbora {
namespace {

using fakes::PlacementCall;
using testing::ElementsAre;
using testing::IsEmpty;

class WindowCommandsTest : public testing::Test {
 protected:
  fakes::FakeNativeWindow window;
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  WindowCommands commands{window, windows, dpi};
};

struct SizeCase {
  int dpi;
  std::uint32_t style;
  std::int32_t width;
  std::int32_t height;
  std::int32_t outerWidth;
  std::int32_t outerHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " at " << c.dpi << " DPI, style " << c.style;
}

class SetClientSizeTest : public WindowCommandsTest,
                          public testing::WithParamInterface<SizeCase> {};

TEST_P(SetClientSizeTest, ScalesTheClientSizeAndKeepsThePosition) {
  windows.dpi = GetParam().dpi;
  window.style = GetParam().style;
  commands.SetClientSize(GetParam().width, GetParam().height);
  EXPECT_THAT(window.positions,
              ElementsAre(PlacementCall{PlacementCall::Resize,
                                        {0, 0, GetParam().outerWidth, GetParam().outerHeight}}));
}

// The fake frame adds 16 x 39 to a captioned window.
INSTANTIATE_TEST_SUITE_P(
    Dpis, SetClientSizeTest,
    testing::Values(SizeCase{96, window_style::kOverlappedWindow, 1024, 768, 1040, 807},
                    SizeCase{120, window_style::kOverlappedWindow, 801, 1, 1018, 41},
                    SizeCase{144, window_style::kOverlappedWindow, 768, 5, 1168, 47},
                    SizeCase{110, window_style::kOverlappedWindow, 768, 768, 896, 919},
                    SizeCase{144, window_style::kOverlapped, 1024, 768, 1536, 1152}));

TEST_F(WindowCommandsTest, SetClientSizeIgnoresEmptySizesAndFullscreen) {
  commands.SetClientSize(0, 600);
  commands.SetClientSize(800, -1);
  commands.SetClientSize(-5, 0);
  EXPECT_THAT(window.positions, IsEmpty());

  commands.SetFullscreen(true);
  window.positions.clear();
  commands.SetClientSize(800, 600);
  EXPECT_THAT(window.positions, IsEmpty());
}

TEST_F(WindowCommandsTest, FullscreenSavesOnceAndRestoresWhereTheWindowWas) {
  const Rect before = window.windowRect;
  window.exStyle = window_ex_style::kWindowEdge | window_ex_style::kClientEdge | 0x8;

  commands.SetFullscreen(true);
  EXPECT_EQ(window.style, window_style::kOverlappedWindow &
                              ~(window_style::kCaption | window_style::kThickFrame));
  EXPECT_EQ(window.exStyle, 0x8U);
  EXPECT_EQ(window.positions.back(), (PlacementCall{PlacementCall::Place, {0, 0, 1920, 1080}}));

  // A second "on" must not save the fullscreen state over the windowed one.
  commands.SetFullscreen(true);
  EXPECT_EQ(window.positions.size(), 1U);
  // Whatever changed meanwhile, the saved style is the one restored.
  window.style = 0;

  commands.SetFullscreen(false);
  EXPECT_EQ(window.style, window_style::kOverlappedWindow);
  EXPECT_EQ(window.exStyle, window_ex_style::kWindowEdge | window_ex_style::kClientEdge | 0x8);
  EXPECT_EQ(window.positions.back(), (PlacementCall{PlacementCall::Place, before}));
  EXPECT_EQ(window.windowRect, before);
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

TEST_F(WindowCommandsTest, AWindowManagerThatPlacesFullscreenWindowsGetsOnlyTheHint) {
  window.placesFullscreenItself = true;
  commands.SetFullscreen(true);
  commands.SetFullscreen(true);
  EXPECT_TRUE(commands.IsFullscreen());
  commands.SetFullscreen(false);
  EXPECT_THAT(window.styleChanges, IsEmpty());
  EXPECT_THAT(window.positions, IsEmpty());
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

TEST_F(WindowCommandsTest, LeavingFullscreenWhileWindowedDoesNothing) {
  commands.SetFullscreen(false);
  EXPECT_THAT(window.styleChanges, IsEmpty());
  EXPECT_THAT(window.positions, IsEmpty());
  EXPECT_THAT(window.fullscreenMarks, IsEmpty());
}

TEST_F(WindowCommandsTest, ARefusedFullscreenHintIsGivenAgainAtTheNextChange) {
  window.markFullscreenSucceeds = false;
  commands.SetFullscreen(true);
  window.markFullscreenSucceeds = true;
  commands.SetFullscreen(false);
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

// The far ends of 32 bits, as a page may send them: every backend gets values whose sums with a
// size and a frame stay within 32 bits, and fullscreen still comes back to the same place.
TEST_F(WindowCommandsTest, ExtremeSizesAndPositionsAreCutBeforeTheyReachTheWindow) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kBound = 1 << 24;
  windows.dpi = 144;
  commands.Move(kMax, kMin);
  commands.SetClientSize(kMax, kMax);
  EXPECT_THAT(window.positions,
              ElementsAre(PlacementCall{PlacementCall::Move, {kBound, -kBound, 0, 0}},
                          PlacementCall{PlacementCall::Resize, {0, 0, kBound + 16, kBound + 39}}));
  EXPECT_EQ(window.windowRect, (Rect{kBound, -kBound, 2 * kBound + 16, 39}));
  const Rect placed = window.windowRect;
  commands.SetFullscreen(true);
  commands.SetFullscreen(false);
  EXPECT_EQ(window.windowRect, placed);
  commands.Move(kMin, kMax);
  EXPECT_EQ(window.positions.back(), (PlacementCall{PlacementCall::Move, {-kBound, kBound, 0, 0}}));
}

}  // namespace
}  // namespace arbora
