#include "arbora/webview/tessel_webview.h"

#include <string_view>
#include <utility>

#include "arbora/bridge/url_origin.h"
#include "arbora/common/app_layout.h"
#include "arbora/common/debug_log.h"
#include "arbora/webview/browser_arguments.h"

namespace arbora {
namespace {

constexpr std::uint32_t kF12 = 123;
constexpr const char* kHostingModeVariable = "COREWEBVIEW2_FORCED_HOSTING_MODE";
constexpr const char* kWindowToVisual = "COREWEBVIEW2_HOSTING_MODE_WINDOW_TO_VISUAL";

std::string OriginFor(const AppConfig& config) {
  return config.contentMode == ContentMode::Remote ? config.main
                                                   : std::string(app_layout::kAppOrigin);
}

// Only what the desktop can open without running something the page chose.
bool IsExternallyOpenable(const std::string& uri) {
  const std::string scheme = UrlScheme(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Runs on the browser's workers, several at once: it touches nothing but the content server.
void AnswerFromContent(ContentServer& content, WebResourceRequest& request) {
  ContentResponse response = content.Handle(
      request.Uri(), [&request](std::string_view name) { return request.Header(name); });
  if (response.status >= 400) {
    DebugLog("request " + request.Uri() + " answered " + std::to_string(response.status) + " " +
             response.reason);
  }
  request.SetResponse(std::move(response));
}

}  // namespace

TesselWebView::TesselWebView(Dependencies dependencies)
    : config_(dependencies.config),
      content_(dependencies.content),
      window_(dependencies.window),
      userDataFolder_(std::move(dependencies.userDataFolder)),
      origin_(OriginFor(dependencies.config)),
      browserFolder_(std::move(dependencies.browserFolder)),
      browser_(dependencies.browser),
      system_(dependencies.system),
      windowCommands_(dependencies.window, dependencies.windows, dependencies.dpi),
      bridge_(*this, windowCommands_, dependencies.system, dependencies.extensions,
              PageFolders{std::move(dependencies.appFolder), std::move(dependencies.contentFolder),
                          userDataFolder_},
              origin_, dependencies.folders) {
  if (dependencies.extensions != nullptr) dependencies.extensions->SetWebView(this);
}

void TesselWebView::Init() {
  if (config_.hostingMode == HostingMode::WindowToVisual) {
    system_.SetEnvironmentVariable(kHostingModeVariable, kWindowToVisual);
  }
  BrowserArguments arguments =
      ReadBrowserArguments(config_.chromiumArgs, config_.contentMode == ContentMode::Bundle);
  arguments.features.directFetch = config_.directFetch;
  for (const std::string& ignored : arguments.ignored) {
    system_.ReportToDeveloper("\"chromium-args\": " + ignored + " has no meaning here; ignored");
  }
  browser_.CreateEnvironment(browserFolder_, userDataFolder_,
                             EnvironmentOptions{config_.chromiumArgs, arguments.features},
                             [this](std::shared_ptr<BrowserEnvironment> environment) {
                               OnEnvironmentCreated(std::move(environment));
                             });
}

void TesselWebView::OnEnvironmentCreated(std::shared_ptr<BrowserEnvironment> environment) {
  environment_ = std::move(environment);
  // Without an environment there is nothing to host; the window stays hidden.
  if (!environment_) return;
  auto onController = [this](std::shared_ptr<BrowserController> controller) {
    OnControllerCreated(std::move(controller));
  };

  ControllerCreationWithOptions* withOptions = environment_->AsCreationWithOptions();
  std::shared_ptr<ControllerOptions> options =
      withOptions != nullptr ? withOptions->CreateControllerOptions() : nullptr;
  if (!options) {
    environment_->CreateController(window_, std::move(onController));
    return;
  }
  if (InputAndBackgroundOptions* inputAndBackground = options->AsInputAndBackground()) {
    inputAndBackground->PutAllowHostInputProcessing(config_.allowHostInputProcessing);
    const BackgroundColor& colour = config_.backgroundColor;
    inputAndBackground->PutDefaultBackgroundColor(Rgba{255, colour.red, colour.green, colour.blue});
  }
  withOptions->CreateControllerWithOptions(window_, std::move(options), std::move(onController));
}

void TesselWebView::OnControllerCreated(std::shared_ptr<BrowserController> controller) {
  if (controller) {
    controller_ = std::move(controller);
    webView_ = controller_->View();
    documentEvents_ = webView_ != nullptr ? webView_->AsDocumentLoadEvents() : nullptr;
  }
  // Without a web view there is nothing to set up; the window stays hidden.
  if (webView_ == nullptr) return;

  ApplySettings();
  controller_->PutBounds(window_.GetClientRect());
  RegisterHandlers();
  if (config_.contentMode == ContentMode::Remote) {
    webView_->Navigate(config_.main);
    return;
  }
  const std::string start = origin_ + config_.main;
  if (!content_.FoundName(start)) {
    system_.ReportToDeveloper(
        "the start page \"" + config_.main +
        "\" (\"main\" in package.json) is in neither www/assets.dat nor www/");
  }
  webView_->Navigate(start);
}

void TesselWebView::ApplySettings() {
  BrowserSettings& settings = webView_->Settings();
  settings.PutIsScriptEnabled(true);
  settings.PutAreHostObjectsAllowed(false);
  settings.PutAreDefaultScriptDialogsEnabled(true);
  settings.PutIsWebMessageEnabled(true);
  settings.PutIsZoomControlEnabled(false);
  settings.PutAreDefaultContextMenusEnabled(true);
  settings.PutAreDevToolsEnabled(config_.enableDevtools);
  if (BrowserShortcutSettings* shortcuts = settings.AsShortcutSettings()) {
    shortcuts->PutAreBrowserAcceleratorKeysEnabled(false);
    controller_->AddAcceleratorKeyPressed(
        [this](std::uint32_t virtualKey) { OnAcceleratorKeyPressed(virtualKey); });
  }
}

void TesselWebView::RegisterHandlers() {
  webView_->AddDocumentTitleChanged([this] { window_.SetTitle(webView_->DocumentTitle()); });
  if (config_.contentMode == ContentMode::Bundle) {
    webView_->AddWebResourceRequestedFilter(origin_ + "*");
    webView_->AddWebResourceRequested([&content = content_](WebResourceRequest& request) {
      AnswerFromContent(content, request);
    });
    webView_->AddNavigationStarting(
        [this](const NavigationRequest& navigation) { return OnNavigationStarting(navigation); });
  }
  webView_->AddPermissionRequested(
      [this](const std::string& requestingUri) { return IsUnderOrigin(requestingUri, origin_); });
  webView_->AddContainsFullScreenElementChanged(
      [this] { windowCommands_.SetFullscreen(webView_->ContainsFullScreenElement()); });
  webView_->AddWindowCloseRequested([this] { window_.Close(); });
  webView_->AddNewWindowRequested([this](const std::string& uri) { OnNewWindowRequested(uri); });
  webView_->AddWebMessageReceived(
      [this](const WebMessage& message) { bridge_.OnWebMessageReceived(message); });
  if (documentEvents_ != nullptr)
    documentEvents_->AddDOMContentLoaded([this] { OnDomContentLoaded(); });
  if (WebViewFolders* folders = webView_->AsWebViewFolders()) {
    folders->AddFolderRequestReceived([this](PageFolderRequest request, FolderReply reply) {
      bridge_.OnFolderRequest(std::move(request), std::move(reply));
    });
  }
}

void TesselWebView::OnAcceleratorKeyPressed(std::uint32_t virtualKey) {
  if (config_.enableDevtools && virtualKey == kF12) webView_->OpenDevToolsWindow();
}

// The app stays on its origin; a link the player clicks still reaches the desktop.
bool TesselWebView::OnNavigationStarting(const NavigationRequest& navigation) {
  if (IsUnderOrigin(navigation.uri, origin_)) return false;
  if (navigation.userGesture && IsExternallyOpenable(navigation.uri)) {
    system_.OpenExternally(navigation.uri);
  }
  return true;
}

void TesselWebView::OnNewWindowRequested(const std::string& uri) {
  if (IsExternallyOpenable(uri)) system_.OpenExternally(uri);
}

void TesselWebView::OnDomContentLoaded() {
  window_.Show();
  controller_->PutIsVisible(true);
  if (!config_.caption) windowCommands_.RemoveCaption();
  controller_->MoveFocus();
}

void TesselWebView::OnWindowSized(SizeType type) {
  if (!controller_) return;
  controller_->PutBounds(window_.GetClientRect());
  bridge_.PostWindowState(type);
}

void TesselWebView::OnWindowMoved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void TesselWebView::ReleaseMappedFiles() { content_.ReleaseMappedFiles(); }

}  // namespace arbora
