// A TesselWebView over the browser and window fakes, with a real content server over an app
// folder in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "arbora/bridge/page_outbox.h"
#include "arbora/bundle/asset_bundle.h"
#include "arbora/config/app_config.h"
#include "arbora/content/content_server.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/posix/posix_confined_folders.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/webview/tessel_webview.h"
#include "arbora/window/dpi.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

namespace arbora {

// Shared by the web view tests. A test first changes the configuration or the fakes, then calls
// Make or Start, and then plays browser events through the fake page.
class WebViewTest : public testing::Test {
 protected:
  // A start page must exist, or every start in bundle mode would add a report about the missing
  // page.
  WebViewTest() { app.Write("www/index.html", "<p>hello</p>"); }

  TesselWebView& Make(ExtensionManager* extensions = nullptr) {
    // Built before the host, which is given a reference to it. Each call to Make replaces both.
    content.emplace(files, bundle, nullptr, app.Slashed(), "www/",
                    std::strlen(app_layout::kAppOrigin));
    webView = std::make_unique<TesselWebView>(TesselWebView::Dependencies{
        config, *content, window, app.Slashed(), "www/", browserFolder, userDataFolder, extensions,
        outbox, runtime, system, dpi, folders});
    return *webView;
  }

  // Runs Init and lets the browser complete both creations.
  fakes::FakeWebView& Start(ExtensionManager* extensions = nullptr) {
    // The steps depend on each other: Init asks for the environment, its completion asks for the
    // controller, and only the completed controller gives the host its page.
    Make(extensions).Init();
    runtime.CompleteEnvironment();
    Environment().CompleteController();
    return Page();
  }

  fakes::FakeBrowserEnvironment& Environment() { return *runtime.environment; }
  fakes::FakeBrowserController& Controller() { return *Environment().controller; }
  // The fakes exist before any creation completes, so tests may adjust or read them before Start.
  fakes::FakeWebView& Page() { return Controller().webView; }

  fakes::TempFolder app;
  PosixFileSystem files;
  PosixConfinedFolders folders;
  AssetBundle bundle;
  std::optional<ContentServer> content;
  AppConfig config;
  std::optional<std::string> browserFolder;
  std::string userDataFolder = "/home/u/.local/share/demo";
  fakes::FakeBrowserRuntime runtime;
  fakes::FakeSystemServices system;
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  fakes::FakeNativeWindow window;
  PageOutbox outbox;
  // Declared last and so destroyed first, while the window, outbox and other objects it was given
  // still exist.
  std::unique_ptr<TesselWebView> webView;
};

}  // namespace arbora
