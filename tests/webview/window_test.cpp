// The web view host's part in window changes and the portable window procedure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "arbora/webview/main_window_events.h"
#include "webview_fixture.h"

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The number 1 is not taken as true: a value that is not a boolean counts as false. Fullscreen is
// turned on first so that the change back can be seen.
TEST_F(WebViewTest, PageFullscreenWithANonBooleanTurnsFullscreenOff) {
  fakes::FakeWebView& page = Start();
  page.PostFromPage("arbora://app/", R"({"type":"set-fullscreen","fullscreen":true})");
  ASSERT_TRUE(webView->Window().IsFullscreen());
  page.PostFromPage("arbora://app/", R"({"type":"set-fullscreen","fullscreen":1})");
  EXPECT_FALSE(webView->Window().IsFullscreen());
  EXPECT_THAT(window.fullscreenChanges, ElementsAre(true, false));
}

TEST_F(WebViewTest, SizeChangesMoveTheBoundsAndReportMaximiseAndMinimise) {
  fakes::FakeWebView& page = Start();
  window.clientRect = {0, 0, 1920, 1040};
  webView->OnWindowSized(SizeType::Maximized);
  webView->OnWindowSized(SizeType::Restored);
  webView->OnWindowSized(SizeType::Minimized);
  // One entry comes from the creation and one from each of the three size changes, so index 1 is
  // the maximised size. Restoring moves the bounds too but posts no message.
  EXPECT_EQ(Controller().bounds.size(), 4U);
  EXPECT_EQ(Controller().bounds[1], (Rect{0, 0, 1920, 1040}));
  EXPECT_THAT(page.PostedJson(),
              ElementsAre(R"({"type":"window-maximized"})", R"({"type":"window-minimized"})"));
}

TEST_F(WebViewTest, WindowEventsReachTheCurrentWebViewOnly) {
  fakes::FakeMessageLoop loop;
  MainWindowEvents events(loop);
  // No web view is set yet; the event must pass without effect.
  events.OnSize(SizeType::Maximized);

  Make().Init();
  events.SetCurrentWebView(webView.get());
  // Before the controller exists sizes are ignored.
  events.OnSize(SizeType::Maximized);
  runtime.CompleteEnvironment();
  Environment().CompleteController();
  events.OnSize(SizeType::Maximized);
  // One entry from the creation and one from the last event; the two earlier events left nothing
  // behind.
  EXPECT_EQ(Controller().bounds.size(), 2U);
  EXPECT_THAT(Page().PostedJson(), ElementsAre(R"({"type":"window-maximized"})"));

  // Null detaches the web view, so later sizes no longer reach it.
  events.SetCurrentWebView(nullptr);
  events.OnSize(SizeType::Minimized);
  EXPECT_EQ(Controller().bounds.size(), 2U);

  events.OnDestroy();
  // Destroying the window ends the loop with code 0, even with no web view attached.
  EXPECT_EQ(loop.quitCode, 0);
}

}  // namespace
}  // namespace arbora
