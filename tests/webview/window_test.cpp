// The window operations of the web view host and the portable window procedure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "arbora/webview/main_window_events.h"
#include "webview_fixture.h"

namespace arbora {
namespace {

using fakes::SetWindowPosCall;
using testing::ElementsAre;
using testing::IsEmpty;

// SWP_NOMOVE | NOZORDER | NOACTIVATE
constexpr std::uint32_t kSizeOnly = 0x16;
// SWP_NOZORDER | NOACTIVATE | FRAMECHANGED
constexpr std::uint32_t kFullscreenFlags = 0x34;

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

class SetWindowSizeTest : public WebViewTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SetWindowSizeTest, ScalesTheClientSizeAndKeepsThePosition) {
  windows.dpi = GetParam().dpi;
  window.style = GetParam().style;
  Make().SetWindowSize(GetParam().width, GetParam().height);
  EXPECT_THAT(window.positions, ElementsAre(SetWindowPosCall{0, 0, GetParam().outerWidth,
                                                             GetParam().outerHeight, kSizeOnly}));
}

// The fake frame adds 16 x 39 to a captioned window.
INSTANTIATE_TEST_SUITE_P(
    Dpis, SetWindowSizeTest,
    testing::Values(SizeCase{96, window_style::kOverlappedWindow, 1024, 768, 1040, 807},
                    SizeCase{120, window_style::kOverlappedWindow, 801, 1, 1018, 41},
                    SizeCase{144, window_style::kOverlappedWindow, 768, 5, 1168, 47},
                    SizeCase{110, window_style::kOverlappedWindow, 768, 768, 896, 919},
                    SizeCase{144, window_style::kOverlapped, 1024, 768, 1536, 1152}));

TEST_F(WebViewTest, SetWindowSizeIgnoresEmptySizesAndFullscreen) {
  TesselWebView& view = Make();
  view.SetWindowSize(0, 600);
  view.SetWindowSize(800, -1);
  view.SetWindowSize(-5, 0);
  EXPECT_THAT(window.positions, IsEmpty());

  view.SetFullscreen(true);
  window.positions.clear();
  view.SetWindowSize(800, 600);
  EXPECT_THAT(window.positions, IsEmpty());
}

TEST_F(WebViewTest, FullscreenSavesOnceAndRestoresWhereTheWindowWas) {
  const Rect before = window.windowRect;
  window.exStyle = window_ex_style::kWindowEdge | window_ex_style::kClientEdge | 0x8;
  TesselWebView& view = Make();

  view.SetFullscreen(true);
  EXPECT_EQ(window.style, window_style::kOverlappedWindow &
                              ~(window_style::kCaption | window_style::kThickFrame));
  EXPECT_EQ(window.exStyle, 0x8U);
  EXPECT_EQ(window.positions.back(), (SetWindowPosCall{0, 0, 1920, 1080, kFullscreenFlags}));

  // A second "on" must not save the fullscreen state over the windowed one.
  view.SetFullscreen(true);
  EXPECT_EQ(window.positions.size(), 1U);
  // Whatever changed meanwhile, the saved style is the one restored.
  window.style = 0;

  view.SetFullscreen(false);
  EXPECT_EQ(window.style, window_style::kOverlappedWindow);
  EXPECT_EQ(window.exStyle, window_ex_style::kWindowEdge | window_ex_style::kClientEdge | 0x8);
  EXPECT_EQ(window.positions.back(), (SetWindowPosCall{before.left, before.top, before.Width(),
                                                       before.Height(), kFullscreenFlags}));
  EXPECT_EQ(window.windowRect, before);
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

TEST_F(WebViewTest, AWindowManagerThatPlacesFullscreenWindowsGetsOnlyTheHint) {
  window.placesFullscreenItself = true;
  TesselWebView& view = Make();
  view.SetFullscreen(true);
  view.SetFullscreen(true);
  EXPECT_TRUE(view.IsFullscreen());
  view.SetFullscreen(false);
  EXPECT_THAT(window.styleChanges, IsEmpty());
  EXPECT_THAT(window.positions, IsEmpty());
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

TEST_F(WebViewTest, LeavingFullscreenWhileWindowedDoesNothing) {
  Make().SetFullscreen(false);
  EXPECT_THAT(window.styleChanges, IsEmpty());
  EXPECT_THAT(window.positions, IsEmpty());
  EXPECT_THAT(window.fullscreenMarks, IsEmpty());
}

TEST_F(WebViewTest, ARefusedFullscreenHintIsGivenAgainAtTheNextChange) {
  window.markFullscreenSucceeds = false;
  TesselWebView& view = Make();
  view.SetFullscreen(true);
  window.markFullscreenSucceeds = true;
  view.SetFullscreen(false);
  EXPECT_THAT(window.fullscreenMarks, ElementsAre(true, false));
}

TEST_F(WebViewTest, PageFullscreenWithANonBooleanTurnsFullscreenOff) {
  fakes::FakeWebView& page = Start();
  page.PostFromPage("arbora://app/", R"({"type":"set-fullscreen","fullscreen":true})");
  ASSERT_TRUE(webView->IsFullscreen());
  page.PostFromPage("arbora://app/", R"({"type":"set-fullscreen","fullscreen":1})");
  EXPECT_FALSE(webView->IsFullscreen());
  EXPECT_EQ(window.style, window_style::kOverlappedWindow);
}

TEST_F(WebViewTest, SizeChangesMoveTheBoundsAndReportMaximiseAndMinimise) {
  fakes::FakeWebView& page = Start();
  window.clientRect = {0, 0, 1920, 1040};
  webView->OnWindowSized(SizeType::Maximized);
  webView->OnWindowSized(SizeType::Restored);
  webView->OnWindowSized(SizeType::Minimized);
  EXPECT_EQ(Controller().bounds.size(), 4U);
  EXPECT_EQ(Controller().bounds[1], (Rect{0, 0, 1920, 1040}));
  EXPECT_THAT(page.PostedJson(),
              ElementsAre(R"({"type":"window-maximized"})", R"({"type":"window-minimized"})"));
}

TEST_F(WebViewTest, WindowEventsReachTheCurrentWebViewOnly) {
  fakes::FakeMessageLoop loop;
  MainWindowEvents events(loop);
  events.OnMove();
  events.OnSize(SizeType::Maximized);

  Make().Init();
  events.SetCurrentWebView(webView.get());
  // Before the controller exists moves and sizes are ignored.
  events.OnMove();
  events.OnSize(SizeType::Maximized);
  runtime.CompleteEnvironment();
  Environment().CompleteController();
  events.OnMove();
  events.OnSize(SizeType::Maximized);
  EXPECT_EQ(Controller().positionNotifications, 1);
  EXPECT_EQ(Controller().bounds.size(), 2U);
  EXPECT_THAT(Page().PostedJson(), ElementsAre(R"({"type":"window-maximized"})"));

  events.SetCurrentWebView(nullptr);
  events.OnMove();
  EXPECT_EQ(Controller().positionNotifications, 1);

  events.OnDestroy();
  EXPECT_EQ(loop.quitCode, 0);
}

}  // namespace
}  // namespace arbora
