// TesselWebView: the one owner of the browser control in the main window. Creates its environment
// and controller, applies the settings, answers its events and keeps it in step with the window;
// the window's own commands are WindowCommands', page messages the PageBridge's.
// Thread: UI thread only (checked), but for the requests under the app origin, which the
// browser's workers answer from the content server alone. The object must outlive the message loop:
// every other handler registered with the browser refers to it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "arbora/bridge/page_bridge.h"
#include "arbora/bridge/page_outbox.h"
#include "arbora/common/app_layout.h"
#include "arbora/common/thread_affinity.h"
#include "arbora/config/app_config.h"
#include "arbora/content/content_server.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/platform/browser.h"
#include "arbora/platform/confined_folders.h"
#include "arbora/platform/system.h"
#include "arbora/platform/web_resource.h"
#include "arbora/platform/window.h"
#include "arbora/window/dpi.h"
#include "arbora/window/window_commands.h"

namespace arbora {

class TesselWebView final : private PageHost {
 public:
  struct Dependencies {
    const AppConfig& config;
    // Answers every request under the app origin, on the browser's workers; outlives the view.
    ContentServer& content;
    NativeWindow& window;
    // Ends in '/'.
    std::string appFolder;
    // "www/".
    std::string contentFolder;
    std::optional<std::string> browserFolder;
    std::string userDataFolder;
    // May be null.
    ExtensionManager* extensions;
    // The one way out to the page; told of the page's web view while there is one.
    PageOutbox& outbox;
    BrowserRuntime& browser;
    SystemServices& system;
    DpiScale& dpi;
    // The file work of the page API's own directory handles.
    ConfinedFolders& folders;
  };

  explicit TesselWebView(Dependencies dependencies);
  TesselWebView(const TesselWebView&) = delete;
  TesselWebView& operator=(const TesselWebView&) = delete;
  ~TesselWebView() { outbox_.Connect(nullptr); }

  // Starts environment creation and returns at once.
  void Init();
  void OnEnvironmentCreated(std::shared_ptr<BrowserEnvironment> environment);
  void OnControllerCreated(std::shared_ptr<BrowserController> controller);

  void OnWindowSized(SizeType type);
  WindowCommands& Window() { return windowCommands_; }

  void ReleaseMappedFiles();

  void HandleWebMessage(const std::string& text) {
    uiThread_.Check();
    bridge_.HandleWebMessage(text);
  }

  const std::string& Origin() const { return origin_; }
  BrowserController* Controller() override { return controller_.get(); }

 private:
  void ApplySettings();
  void RegisterHandlers();
  void OnDomContentLoaded();
  bool OnNavigationStarting(const NavigationRequest& navigation);
  void OnNewWindowRequested(const std::string& uri);

  ThreadAffinity uiThread_;
  const AppConfig& config_;
  ContentServer& content_;
  NativeWindow& window_;
  std::string userDataFolder_;
  std::string origin_;
  std::optional<std::string> browserFolder_;
  BrowserRuntime& browser_;
  SystemServices& system_;
  PageOutbox& outbox_;
  std::shared_ptr<BrowserEnvironment> environment_;
  std::shared_ptr<BrowserController> controller_;
  // Belongs to the controller.
  WebView* webView_ = nullptr;
  WindowCommands windowCommands_;
  PageBridge bridge_;
};

}  // namespace arbora
