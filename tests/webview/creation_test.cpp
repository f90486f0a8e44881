// Environment and controller creation, settings and the registration of every handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "webview_fixture.h"

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(WebViewTest, InitAsksForTheEnvironmentWithFoldersAndArguments) {
  browserFolder = "webview2";
  config.chromiumArgs = "--flag";
  Make().Init();
  ASSERT_EQ(runtime.requests.size(), 1U);
  EXPECT_EQ(runtime.requests[0].browserFolder, "webview2");
  EXPECT_EQ(runtime.requests[0].userDataFolder, userDataFolder);
  EXPECT_EQ(runtime.requests[0].additionalBrowserArguments, "--flag");
  EXPECT_TRUE(runtime.requests[0].features.sharedArrayBuffer);
  EXPECT_TRUE(runtime.requests[0].features.directFetch);
  EXPECT_THAT(system.reports,
              ElementsAre("\"chromium-args\": --flag has no meaning here; ignored"));
  // Completion comes later, from the loop.
  EXPECT_EQ(Environment().controllerRequests, 0);
}

TEST_F(WebViewTest, HostingModeVariableIsSetOnlyForWindowToVisualAndBeforeTheEnvironment) {
  fakes::CallLog log;
  fakes::FakeSystemServices loggedSystem(&log);
  fakes::FakeBrowserRuntime loggedRuntime(&log);
  for (const HostingMode mode : {HostingMode::Windowed, HostingMode::WindowToVisual}) {
    log.calls.clear();
    loggedSystem.environment.clear();
    config.hostingMode = mode;
    content.emplace(files, bundle, nullptr, app.Slashed(), "www/",
                    std::strlen(app_layout::kAppOrigin));
    TesselWebView view(TesselWebView::Dependencies{
        config, *content, window, app.Slashed(), "www/", std::nullopt, userDataFolder, nullptr,
        loggedRuntime, loggedSystem, windows, dpi, folders});
    view.Init();
    if (mode == HostingMode::Windowed) {
      EXPECT_THAT(loggedSystem.environment, IsEmpty());
    } else {
      EXPECT_EQ(loggedSystem.environment.at("COREWEBVIEW2_FORCED_HOSTING_MODE"),
                "COREWEBVIEW2_HOSTING_MODE_WINDOW_TO_VISUAL");
      EXPECT_THAT(log.calls,
                  ElementsAre("setenv:COREWEBVIEW2_FORCED_HOSTING_MODE", "create-environment"));
    }
  }
}

TEST_F(WebViewTest, DirectFetchTurnedOffReachesTheEnvironment) {
  config.directFetch = false;
  Make().Init();
  ASSERT_EQ(runtime.requests.size(), 1U);
  EXPECT_FALSE(runtime.requests[0].features.directFetch);
}

struct OptionsCase {
  bool withOptions;
  bool inputAndBackground;
};

void PrintTo(const OptionsCase& c, std::ostream* out) {
  *out << "ControllerCreationWithOptions " << c.withOptions << ", InputAndBackgroundOptions "
       << c.inputAndBackground;
}

class ControllerOptionsTest : public WebViewTest,
                              public testing::WithParamInterface<OptionsCase> {};

TEST_P(ControllerOptionsTest, AppliesInputAndBackgroundOnlyWhenOffered) {
  Environment().offersCreationWithOptions = GetParam().withOptions;
  Environment().options->offersInputAndBackground = GetParam().inputAndBackground;
  config.allowHostInputProcessing = false;
  config.backgroundColor = {10, 20, 30};
  Make().Init();
  runtime.CompleteEnvironment();

  EXPECT_EQ(Environment().controllerRequests, 1);
  EXPECT_EQ(Environment().parent, &window);
  EXPECT_EQ(Environment().requestedWithOptions, GetParam().withOptions);
  const auto& options = *Environment().options;
  if (GetParam().withOptions && GetParam().inputAndBackground) {
    EXPECT_EQ(options.allowHostInputProcessing, false);
    EXPECT_EQ(options.backgroundColor, (Rgba{255, 10, 20, 30}));
  } else {
    EXPECT_FALSE(options.allowHostInputProcessing.has_value());
    EXPECT_FALSE(options.backgroundColor.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Capabilities, ControllerOptionsTest,
                         testing::Values(OptionsCase{true, true}, OptionsCase{true, false},
                                         OptionsCase{false, true}));

TEST_F(WebViewTest, NoEnvironmentMeansNoControllerAndAHiddenWindow) {
  Make().Init();
  runtime.CompleteEnvironmentWith(nullptr);
  EXPECT_EQ(Environment().controllerRequests, 0);
  EXPECT_EQ(window.showCount, 0);
}

TEST_F(WebViewTest, BundleModeSetsUpInOrderAndNavigatesToTheAppOrigin) {
  window.clientRect = {0, 0, 800, 600};
  fakes::FakeWebView& page = Start();

  EXPECT_THAT(page.settings.calls,
              ElementsAre("IsScriptEnabled=1", "AreHostObjectsAllowed=0",
                          "AreDefaultScriptDialogsEnabled=1", "IsWebMessageEnabled=1",
                          "IsZoomControlEnabled=0", "AreDefaultContextMenusEnabled=1",
                          "AreDevToolsEnabled=1", "AreBrowserAcceleratorKeysEnabled=0"));
  EXPECT_THAT(
      page.registrations,
      ElementsAre("AcceleratorKeyPressed", "DocumentTitleChanged", "WebResourceRequestedFilter",
                  "WebResourceRequested", "NavigationStarting", "PermissionRequested",
                  "ContainsFullScreenElementChanged", "WindowCloseRequested", "NewWindowRequested",
                  "WebMessageReceived", "DOMContentLoaded", "Navigate"));
  EXPECT_THAT(page.filters, ElementsAre("arbora://app/*"));
  EXPECT_THAT(page.navigations, ElementsAre("arbora://app/index.html"));
  EXPECT_THAT(Controller().bounds, ElementsAre(Rect{0, 0, 800, 600}));
  EXPECT_EQ(webView->Origin(), "arbora://app/");
}

TEST_F(WebViewTest, RemoteModeServesNothingAndNavigatesToMain) {
  config.contentMode = ContentMode::Remote;
  config.main = "https://example.com/start";
  fakes::FakeWebView& page = Start();
  EXPECT_THAT(page.filters, IsEmpty());
  EXPECT_FALSE(page.webResourceRequested);
  EXPECT_FALSE(page.navigationStarting);
  EXPECT_THAT(page.navigations, ElementsAre("https://example.com/start"));
  EXPECT_EQ(webView->Origin(), "https://example.com/start");
}

TEST_F(WebViewTest, DevtoolsSettingFollowsTheConfiguration) {
  config.enableDevtools = false;
  EXPECT_THAT(Start().settings.calls, testing::Contains("AreDevToolsEnabled=0"));
}

TEST_F(WebViewTest, WithoutShortcutSettingsTheBrowserKeepsItsKeysAndF12IsNotWatched) {
  Page().settings.offersShortcutSettings = false;
  fakes::FakeWebView& page = Start();
  EXPECT_THAT(page.settings.calls,
              testing::Not(testing::Contains("AreBrowserAcceleratorKeysEnabled=0")));
  EXPECT_FALSE(Controller().acceleratorKeyPressed);
  EXPECT_EQ(page.registrations.front(), "DocumentTitleChanged");
}

TEST_F(WebViewTest, WithoutWebView2TheRestIsStillRegistered) {
  Page().offersDocumentLoadEvents = false;
  fakes::FakeWebView& page = Start();
  EXPECT_FALSE(page.domContentLoaded);
  EXPECT_TRUE(page.webMessageReceived);
  EXPECT_THAT(page.navigations, ElementsAre("arbora://app/index.html"));
}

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
  webView->OnWindowSized(SizeType::Maximized);
  EXPECT_THAT(Page().posts, IsEmpty());
}

}  // namespace
}  // namespace arbora
