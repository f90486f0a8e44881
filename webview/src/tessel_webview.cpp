/*
 * Brings up the browser in steps, each started by the callback of the one before: Init asks for
 * the environment, OnEnvironmentCreated for the controller, and OnControllerCreated applies
 * settings, registers handlers and navigates. The window is shown only once a document's content
 * has loaded, so a failed step leaves it hidden. After that the handlers pass browser events to
 * the window, the page bridge, the desktop or the content server. The content mode decides whether
 * pages come from the content server or from a remote address.
 */
#include "arbora/webview/tessel_webview.h"

#include <string_view>
#include <utility>

#include "arbora/bridge/url_origin.h"
#include "arbora/common/app_layout.h"
#include "arbora/common/debug_log.h"
#include "arbora/webview/browser_arguments.h"

namespace arbora {
namespace {

// In remote mode the whole configured address serves as the origin, and permission requests are
// later compared with it.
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
  ContentResponse response =
      content.Handle(request.Method(), request.Uri(),
                     [&request](std::string_view name) { return request.Header(name); });
  // Logged before the move below, which gives the response away. Failures are still delivered to
  // the page.
  if (response.status >= 400) {
    DebugLog("request " + request.Uri() + " answered " + std::to_string(response.status) + " " +
             response.reason);
  }
  request.SetResponse(std::move(response));
}

}  // namespace

// Members are initialised in the order the class declares them, and bridge_ comes last because it
// takes origin_, windowCommands_ and userDataFolder_. The folder is passed from the member, since
// the dependency's string has already been moved from.
TesselWebView::TesselWebView(Dependencies dependencies)
    : config_(dependencies.config),
      content_(dependencies.content),
      window_(dependencies.window),
      userDataFolder_(std::move(dependencies.userDataFolder)),
      origin_(OriginFor(dependencies.config)),
      browserFolder_(std::move(dependencies.browserFolder)),
      browser_(dependencies.browser),
      system_(dependencies.system),
      outbox_(dependencies.outbox),
      windowCommands_(dependencies.window, dependencies.dpi),
      bridge_(*this, dependencies.outbox, windowCommands_, dependencies.system,
              dependencies.extensions,
              PageFolders{std::move(dependencies.appFolder), std::move(dependencies.contentFolder),
                          userDataFolder_},
              origin_, dependencies.folders) {}

void TesselWebView::Init() {
  uiThread_.Check();
  // Only bundle mode counts as served by arbora, so a remote page gets shared memory only through
  // the arguments. The two direct features come from the configuration and are added before the
  // environment is created, as they travel in its options.
  BrowserArguments arguments =
      ReadBrowserArguments(config_.chromiumArgs, config_.contentMode == ContentMode::Bundle);
  arguments.features.directFetch = config_.directFetch;
  arguments.features.directImages = config_.directImages;
  for (const std::string& ignored : arguments.ignored) {
    system_.ReportToDeveloper("\"chromium-args\": " + ignored + " has no meaning here; ignored");
  }
  // The callback keeps a bare this, one reason the view must outlive the message loop.
  browser_.CreateEnvironment(browserFolder_, userDataFolder_,
                             EnvironmentOptions{arguments.features},
                             [this](std::shared_ptr<BrowserEnvironment> environment) {
                               OnEnvironmentCreated(std::move(environment));
                             });
}

void TesselWebView::OnEnvironmentCreated(std::shared_ptr<BrowserEnvironment> environment) {
  uiThread_.Check();
  environment_ = std::move(environment);
  // Without an environment there is nothing to host; the window stays hidden.
  if (!environment_) return;
  const BackgroundColor& colour = config_.backgroundColor;
  // The leading 255 is the alpha value: the configured colour is always opaque.
  environment_->CreateController(window_, Rgba{255, colour.red, colour.green, colour.blue},
                                 [this](std::shared_ptr<BrowserController> controller) {
                                   OnControllerCreated(std::move(controller));
                                 });
}

void TesselWebView::OnControllerCreated(std::shared_ptr<BrowserController> controller) {
  uiThread_.Check();
  if (controller) {
    controller_ = std::move(controller);
    webView_ = controller_->View();
    // Connected before the first navigation, so the outbox has its way to the page before any
    // document loads. The destructor disconnects it again.
    outbox_.Connect(webView_);
  }
  // Without a web view there is nothing to set up; the window stays hidden.
  if (webView_ == nullptr) return;

  // Settings, bounds and handlers must precede Navigate: in bundle mode the start page itself is
  // answered by the handler registered for the origin.
  ApplySettings();
  controller_->SetBounds(window_.GetClientRect());
  RegisterHandlers();
  if (config_.contentMode == ContentMode::Remote) {
    webView_->Navigate(config_.main);
    return;
  }
  const std::string start = origin_ + config_.main;
  // A missing start page is reported but still navigated to, so the request gets the content
  // server's ordinary answer.
  if (!content_.FoundName(start)) {
    system_.ReportToDeveloper(
        "the start page \"" + config_.main +
        "\" (\"main\" in package.json) is in neither www/assets.dat nor www/");
  }
  webView_->Navigate(start);
}

void TesselWebView::ApplySettings() {
  BrowserSettings& settings = webView_->Settings();
  settings.SetScriptEnabled(true);
  settings.SetScriptDialogsEnabled(true);
  settings.SetPageMessagesEnabled(true);
  settings.SetZoomKeysEnabled(false);
  settings.SetContextMenusEnabled(true);
  settings.SetDevToolsEnabled(config_.enableDevtools);
  settings.SetReloadKeysEnabled(false);
  // The key handler is registered in either case and looks at the configuration when the key is
  // pressed.
  webView_->OnDevToolsKey([this] {
    if (config_.enableDevtools) webView_->OpenDevTools();
  });
}

void TesselWebView::RegisterHandlers() {
  webView_->OnTitleChanged([this] { window_.SetTitle(webView_->DocumentTitle()); });
  // Remote pages have no content to serve here and may navigate freely; serving and the navigation
  // check belong to bundle mode.
  if (config_.contentMode == ContentMode::Bundle) {
    // Captures the content server alone, not this, because the browser's workers call it while the
    // rest of the view belongs to the UI thread.
    webView_->ServeScheme(origin_, [&content = content_](WebResourceRequest& request) {
      AnswerFromContent(content, request);
    });
    webView_->OnNavigationStarting(
        [this](const NavigationRequest& navigation) { return OnNavigationStarting(navigation); });
  }
  // The decision rests on the requesting address alone; the kind of permission is not looked at.
  webView_->OnPermissionRequested(
      [this](const std::string& requestingUri) { return IsUnderOrigin(requestingUri, origin_); });
  // The page's fullscreen element drives the window: entering and leaving both arrive here, and
  // the current state is read afresh.
  webView_->OnFullscreenElementChanged(
      [this] { windowCommands_.SetFullscreen(webView_->HasFullscreenElement()); });
  webView_->OnCloseRequested([this] { window_.Close(); });
  webView_->OnNewWindowRequested([this](const std::string& uri) { OnNewWindowRequested(uri); });
  webView_->OnPageMessage(
      [this](const WebMessage& message) { bridge_.OnWebMessageReceived(message); });
  webView_->OnDomContentLoaded([this] { OnDomContentLoaded(); });
  webView_->OnFolderRequest([this](PageFolderRequest request, FolderReply reply) {
    bridge_.OnFolderRequest(std::move(request), std::move(reply));
  });
}

// The app stays on its origin; a link the player clicks still reaches the desktop.
bool TesselWebView::OnNavigationStarting(const NavigationRequest& navigation) {
  // False lets the navigation go on, true stops it. A clicked mailto link is opened on the desktop
  // and stopped here; a script's redirect to another site is stopped without being opened.
  if (IsUnderOrigin(navigation.uri, origin_)) return false;
  if (navigation.userGesture && IsExternallyOpenable(navigation.uri)) {
    system_.OpenExternally(navigation.uri);
  }
  return true;
}

void TesselWebView::OnNewWindowRequested(const std::string& uri) {
  // No second window is created in the app: an address with another scheme is simply dropped.
  if (IsExternallyOpenable(uri)) system_.OpenExternally(uri);
}

void TesselWebView::OnDomContentLoaded() {
  uiThread_.Check();
  // The window is shown first, then the browser within it, and focus is given last, when both are
  // visible.
  window_.Show();
  controller_->SetVisible(true);
  controller_->Focus();
}

void TesselWebView::OnWindowSized(SizeType type) {
  uiThread_.Check();
  // Sizes that arrive before the controller exists can be skipped, since OnControllerCreated reads
  // the client area itself. Later ones resize the browser before the page is told of the new
  // state.
  if (!controller_) return;
  controller_->SetBounds(window_.GetClientRect());
  bridge_.PostWindowState(type);
}

void TesselWebView::ReleaseMappedFiles() {
  uiThread_.Check();
  content_.ReleaseMappedFiles();
}

}  // namespace arbora
