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

// Members are built in this order, and each may use only those above it: dpi needs windows, and
// commands needs window and dpi.
class WindowCommandsTest : public testing::Test {
 protected:
  fakes::FakeNativeWindow window;
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  WindowCommands commands{window, dpi};
};

// A client size in logical units, the DPI, and the device size the window must be given.
struct SizeCase {
  int dpi;
  std::int32_t width;
  std::int32_t height;
  std::int32_t deviceWidth;
  std::int32_t deviceHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " at " << c.dpi << " DPI";
}

class SetClientSizeTest : public WindowCommandsTest,
                          public testing::WithParamInterface<SizeCase> {};

TEST_P(SetClientSizeTest, ScalesTheClientSizeAndKeepsThePosition) {
  windows.dpi = GetParam().dpi;
  commands.SetClientSize(GetParam().width, GetParam().height);
  // Exactly one call is expected. A Resize entry leaves its first two numbers at 0 because it
  // carries no position.
  EXPECT_THAT(window.positions,
              ElementsAre(PlacementCall{PlacementCall::Resize,
                                        {0, 0, GetParam().deviceWidth, GetParam().deviceHeight}}));
}

// Rounded up in single precision: at 110 DPI, 768 is 880, not 881.
INSTANTIATE_TEST_SUITE_P(Dpis, SetClientSizeTest,
                         testing::Values(SizeCase{96, 1024, 768, 1024, 768},
                                         SizeCase{120, 801, 1, 1002, 2},
                                         SizeCase{144, 768, 5, 1152, 8},
                                         SizeCase{110, 768, 768, 880, 880}));

// One side that is zero or negative is enough to drop the whole request; the window is not resized
// along the other side.
TEST_F(WindowCommandsTest, SetClientSizeIgnoresEmptySizesAndFullscreen) {
  commands.SetClientSize(0, 600);
  commands.SetClientSize(800, -1);
  commands.SetClientSize(-5, 0);
  EXPECT_THAT(window.positions, IsEmpty());

  commands.SetFullscreen(true);
  // Starts the list afresh, so that the check below covers only the call made in fullscreen.
  window.positions.clear();
  commands.SetClientSize(800, 600);
  EXPECT_THAT(window.positions, IsEmpty());
}

// The window system keeps the windowed placement; the commands only switch, once per change.
TEST_F(WindowCommandsTest, FullscreenSwitchesOncePerChangeAndBlocksPlacement) {
  // The window starts out windowed, so switching fullscreen off changes nothing and must not reach
  // it.
  commands.SetFullscreen(false);
  EXPECT_THAT(window.fullscreenChanges, IsEmpty());

  commands.SetFullscreen(true);
  commands.SetFullscreen(true);
  EXPECT_TRUE(commands.IsFullscreen());
  // Placement commands in fullscreen are dropped, not kept for later: the list checked at the end
  // holds only the move made after leaving.
  commands.Move(10, 20);
  commands.SetClientSize(800, 600);
  EXPECT_THAT(window.positions, IsEmpty());

  commands.SetFullscreen(false);
  commands.SetFullscreen(false);
  EXPECT_FALSE(commands.IsFullscreen());
  EXPECT_THAT(window.fullscreenChanges, ElementsAre(true, false));
  commands.Move(10, 20);
  EXPECT_THAT(window.positions, ElementsAre(PlacementCall{PlacementCall::Move, {10, 20, 0, 0}}));
}

// The far ends of 32 bits, as a page may send them: every backend gets values whose sums with a
// size and a frame stay within 32 bits.
TEST_F(WindowCommandsTest, ExtremeSizesAndPositionsAreCutBeforeTheyReachTheWindow) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The limit is 16777216 in either direction. Two such values add up to 33554432, far inside 32
  // bits, which leaves room for a frame as well.
  constexpr std::int32_t kBound = 1 << 24;
  // Scaling by 1.5 makes the largest size overflow 32 bits first, so this also shows that the cut
  // works on the scaled value.
  windows.dpi = 144;
  commands.Move(kMax, kMin);
  commands.SetClientSize(kMax, kMax);
  EXPECT_THAT(window.positions,
              ElementsAre(PlacementCall{PlacementCall::Move, {kBound, -kBound, 0, 0}},
                          PlacementCall{PlacementCall::Resize, {0, 0, kBound, kBound}}));
  // The ends are swapped so that each axis is tried at both its largest and its smallest value.
  commands.Move(kMin, kMax);
  EXPECT_EQ(window.positions.back(), (PlacementCall{PlacementCall::Move, {-kBound, kBound, 0, 0}}));
}

}  // namespace
}  // namespace arbora
