// Environment and controller creation, settings and the registration of every handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webview_fixture.h"

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Direct fetch and direct images are on unless the configuration turns them off. Init only sends
// the request: the fake runtime holds its answer until a test completes it, so no controller has
// been asked for when this test ends.
TEST_F(WebViewTest, InitAsksForTheEnvironmentWithFoldersAndArguments) {
  browserFolder = "webview2";
  config.chromiumArgs = "--flag";
  Make().Init();
  // An ASSERT, because the lines below index the first request and must not run when there is
  // none.
  ASSERT_EQ(runtime.requests.size(), 1U);
  EXPECT_EQ(runtime.requests[0].browserFolder, "webview2");
  EXPECT_EQ(runtime.requests[0].userDataFolder, userDataFolder);
  EXPECT_TRUE(runtime.requests[0].features.sharedArrayBuffer);
  EXPECT_TRUE(runtime.requests[0].features.directFetch);
  EXPECT_TRUE(runtime.requests[0].features.directImages);
  // Browser switches have no effect on this platform, so setting them yields a report instead of
  // an error. ElementsAre also fails if a second report appears.
  EXPECT_THAT(system.reports,
              ElementsAre("\"chromium-args\": --flag has no meaning here; ignored"));
  // Completion comes later, from the loop.
  EXPECT_EQ(Environment().controllerRequests, 0);
}

TEST_F(WebViewTest, DirectFetchAndImagesTurnedOffReachTheEnvironment) {
  config.directFetch = false;
  config.directImages = false;
  Make().Init();
  ASSERT_EQ(runtime.requests.size(), 1U);
  EXPECT_FALSE(runtime.requests[0].features.directFetch);
  EXPECT_FALSE(runtime.requests[0].features.directImages);
}

TEST_F(WebViewTest, TheControllerIsMadeInTheMainWindowWithTheConfiguredBackground) {
  config.backgroundColor = {10, 20, 30};
  Make().Init();
  runtime.CompleteEnvironment();
  EXPECT_EQ(Environment().controllerRequests, 1);
  EXPECT_EQ(Environment().parent, &window);
  // The configured colour has three parts; the controller receives four, with 255 put in front.
  EXPECT_THAT(Environment().backgrounds, ElementsAre(Rgba{255, 10, 20, 30}));
}

TEST_F(WebViewTest, NoEnvironmentMeansNoControllerAndAHiddenWindow) {
  Make().Init();
  // A null environment stands for a failed creation. The host must stop there, and the window
  // stays hidden because no page will ever load to show it.
  runtime.CompleteEnvironmentWith(nullptr);
  EXPECT_EQ(Environment().controllerRequests, 0);
  EXPECT_EQ(window.showCount, 0);
}

TEST_F(WebViewTest, BundleModeSetsUpInOrderAndNavigatesToTheAppOrigin) {
  window.clientRect = {0, 0, 800, 600};
  fakes::FakeWebView& page = Start();

  EXPECT_THAT(page.settings.calls,
              ElementsAre("ScriptEnabled=1", "ScriptDialogsEnabled=1", "PageMessagesEnabled=1",
                          "ZoomKeysEnabled=0", "ContextMenusEnabled=1", "DevToolsEnabled=1",
                          "ReloadKeysEnabled=0"));
  EXPECT_THAT(page.registrations,
              ElementsAre("DevToolsKey", "TitleChanged", "ServeScheme", "NavigationStarting",
                          "PermissionRequested", "FullscreenElementChanged", "CloseRequested",
                          "NewWindowRequested", "PageMessage", "DomContentLoaded", "FolderRequest",
                          "Navigate"));
  EXPECT_THAT(page.served, ElementsAre("arbora://app/"));
  EXPECT_THAT(page.navigations, ElementsAre("arbora://app/index.html"));
  EXPECT_THAT(Controller().bounds, ElementsAre(Rect{0, 0, 800, 600}));
  EXPECT_EQ(webView->Origin(), "arbora://app/");
}

TEST_F(WebViewTest, RemoteModeServesNothingAndNavigatesToMain) {
  config.contentMode = ContentMode::Remote;
  config.main = "https://example.com/start";
  fakes::FakeWebView& page = Start();
  EXPECT_THAT(page.served, IsEmpty());
  EXPECT_FALSE(page.webResourceRequested);
  // With no handler for starting navigations, nothing cancels a remote page's move to another
  // address, unlike in bundle mode.
  EXPECT_FALSE(page.navigationStarting);
  EXPECT_THAT(page.navigations, ElementsAre("https://example.com/start"));
  EXPECT_EQ(webView->Origin(), "https://example.com/start");
}

TEST_F(WebViewTest, DevtoolsSettingFollowsTheConfiguration) {
  config.enableDevtools = false;
  EXPECT_THAT(Start().settings.calls, testing::Contains("DevToolsEnabled=0"));
}

// Covers both ways the second creation can fail: a controller that has no web view to offer, and
// no controller at all.
TEST_F(WebViewTest, AControllerWithoutAWebViewOrNoControllerSetsNothingUp) {
  Controller().offersWebView = false;
  Make().Init();
  runtime.CompleteEnvironment();
  Environment().CompleteController();
  EXPECT_THAT(Page().registrations, IsEmpty());
  EXPECT_THAT(Controller().bounds, IsEmpty());

  Make().Init();
  runtime.CompleteEnvironment();
  Environment().CompleteControllerWith(nullptr);
  EXPECT_EQ(webView->Controller(), nullptr);
  // A size change must be harmless while there is no controller: nothing is posted, although a
  // maximised window is otherwise reported to the page.
  webView->OnWindowSized(SizeType::Maximized);
  EXPECT_THAT(Page().posts, IsEmpty());
}

}  // namespace
}  // namespace arbora
