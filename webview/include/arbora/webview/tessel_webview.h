// The one owner of the browser control: creates its environment and controller, applies the
// settings, answers its events, keeps it in step with the main window and runs the window's
// fullscreen and size operations.
// Thread: UI thread only. The object must outlive the message loop: every handler registered
// with the browser refers to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "arbora/bridge/page_bridge.h"
#include "arbora/content/content_server.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/host/app_config.h"
#include "arbora/host/dpi.h"
#include "arbora/platform/browser.h"
#include "arbora/platform/confined_folders.h"
#include "arbora/platform/system.h"
#include "arbora/platform/web_resource.h"
#include "arbora/platform/window.h"

namespace arbora {

// Answered by the content server; never resolved on the network.
inline constexpr const char* kAppOrigin = "arbora://app/";

class TesselWebView final : public WebViewLink, private PageHost {
 public:
  struct Dependencies {
    const AppConfig& config;
    // Answers every request under kAppOrigin.
    ContentServer& content;
    NativeWindow& window;
    // Ends in '/'.
    std::string appFolder;
    // "www/".
    std::string contentFolder;
    std::optional<std::string> browserFolder;
    std::string userDataFolder;
    // May be null; the web view registers itself in it and never unregisters, as the manager
    // is destroyed first.
    ExtensionManager* extensions;
    BrowserRuntime& browser;
    SystemServices& system;
    WindowSystem& windows;
    DpiScale& dpi;
    // The file work of the page API's own directory handles.
    ConfinedFolders& folders;
  };

  explicit TesselWebView(Dependencies dependencies);
  TesselWebView(const TesselWebView&) = delete;
  TesselWebView& operator=(const TesselWebView&) = delete;
  ~TesselWebView() = default;

  // Starts environment creation and returns at once.
  void Init();
  void OnEnvironmentCreated(std::shared_ptr<BrowserEnvironment> environment);
  void OnControllerCreated(std::shared_ptr<BrowserController> controller);

  void OnWindowSized(SizeType type);
  void OnWindowMoved();
  void SetFullscreen(bool on) override;
  // Client size in logical pixels; ignored in fullscreen or when either value is 0 or less.
  void SetWindowSize(std::int32_t width, std::int32_t height) override;

  void OnWebResourceRequested(WebResourceRequest& request);
  void ReleaseMappedFiles();

  void HandleWebMessage(const std::string& text) { bridge_.HandleWebMessage(text); }
  void SendInitResponse() { bridge_.SendInitResponse(); }
  void SendDirectoryHandles() { bridge_.SendDirectoryHandles(); }
  void PostJson(const std::string& json) override { bridge_.PostJson(json); }
  const std::map<std::string, std::string>& FolderTokens() const override {
    return bridge_.FolderTokens();
  }

  const std::string& Origin() const { return origin_; }
  bool IsFullscreen() const override { return isFullscreen_; }
  BrowserController* Controller() override { return controller_.get(); }

 private:
  BrowserEnvironment* Environment() override { return environment_.get(); }
  WebView* PageWebView() override { return webView_; }

  void ApplySettings();
  void RegisterHandlers();
  void OnAcceleratorKeyPressed(std::uint32_t virtualKey);
  void OnDomContentLoaded();
  bool OnNavigationStarting(const NavigationRequest& navigation);
  void OnNewWindowRequested(const std::string& uri);

  const AppConfig& config_;
  ContentServer& content_;
  NativeWindow& window_;
  std::string userDataFolder_;
  std::string origin_;
  std::optional<std::string> browserFolder_;
  BrowserRuntime& browser_;
  SystemServices& system_;
  WindowSystem& windows_;
  DpiScale& dpi_;
  std::shared_ptr<BrowserEnvironment> environment_;
  std::shared_ptr<BrowserController> controller_;
  // Both belong to the controller.
  WebView* webView_ = nullptr;
  WebView2* webView2_ = nullptr;
  bool isFullscreen_ = false;
  std::uint32_t savedStyle_ = 0;
  std::uint32_t savedExStyle_ = 0;
  Rect savedRect_;
  PageBridge bridge_;
};

}  // namespace arbora
