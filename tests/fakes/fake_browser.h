// Recording, scriptable fakes of the browser ports. Every optional capability
// (ControllerCreationWithOptions, InputAndBackgroundOptions, BrowserShortcutSettings,
// DocumentLoadEvents, DirectoryHandleFactory, HandleMessaging, WebViewFolders) can be taken away,
// and every completion and event is fired by the test, as the message loop would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arbora/platform/browser.h"
#include "arbora/platform/web_resource.h"
#include "arbora/platform/window.h"
#include "fakes/fake_platform.h"

namespace arbora::fakes {

class FakeDirectoryHandle final : public DirectoryHandle {
 public:
  FakeDirectoryHandle(std::string folder, bool writable)
      : path(std::move(folder)), readWrite(writable) {}
  std::string path;
  bool readWrite;
};

// Every setting call is recorded as "Name=0|1", in call order.
class FakeBrowserSettings final : public BrowserSettings, public BrowserShortcutSettings {
 public:
  void PutIsScriptEnabled(bool on) override { Record("IsScriptEnabled", on); }
  void PutAreHostObjectsAllowed(bool on) override { Record("AreHostObjectsAllowed", on); }
  void PutAreDefaultScriptDialogsEnabled(bool on) override {
    Record("AreDefaultScriptDialogsEnabled", on);
  }
  void PutIsWebMessageEnabled(bool on) override { Record("IsWebMessageEnabled", on); }
  void PutIsZoomControlEnabled(bool on) override { Record("IsZoomControlEnabled", on); }
  void PutAreDefaultContextMenusEnabled(bool on) override {
    Record("AreDefaultContextMenusEnabled", on);
  }
  void PutAreDevToolsEnabled(bool on) override { Record("AreDevToolsEnabled", on); }
  BrowserShortcutSettings* AsShortcutSettings() override {
    return offersShortcutSettings ? this : nullptr;
  }
  void PutAreBrowserAcceleratorKeysEnabled(bool on) override {
    Record("AreBrowserAcceleratorKeysEnabled", on);
  }

  bool offersShortcutSettings = true;
  std::vector<std::string> calls;

 private:
  void Record(const char* name, bool on) {
    calls.push_back(std::string(name) + (on ? "=1" : "=0"));
  }
};

// One message posted to the page; `objects` is set only for a post with additional objects.
struct PagePost {
  std::string json;
  std::optional<std::vector<std::shared_ptr<DirectoryHandle>>> objects;
};

class FakeWebView final : public WebView,
                          public DocumentLoadEvents,
                          public HandleMessaging,
                          public WebViewFolders {
 public:
  BrowserSettings& Settings() override { return settings; }
  void Navigate(const std::string& uri) override {
    navigations.push_back(uri);
    registrations.push_back("Navigate");
  }
  void AddWebResourceRequestedFilter(const std::string& pattern) override {
    filters.push_back(pattern);
    registrations.push_back("WebResourceRequestedFilter");
  }
  void AddWebResourceRequested(std::function<void(WebResourceRequest&)> handler) override {
    Register("WebResourceRequested", webResourceRequested, std::move(handler));
  }
  void AddNavigationStarting(NavigationStartingHandler handler) override {
    Register("NavigationStarting", navigationStarting, std::move(handler));
  }
  void AddPermissionRequested(PermissionRequestedHandler handler) override {
    Register("PermissionRequested", permissionRequested, std::move(handler));
  }
  void AddContainsFullScreenElementChanged(std::function<void()> handler) override {
    Register("ContainsFullScreenElementChanged", fullScreenElementChanged, std::move(handler));
  }
  void AddWindowCloseRequested(std::function<void()> handler) override {
    Register("WindowCloseRequested", windowCloseRequested, std::move(handler));
  }
  void AddNewWindowRequested(NewWindowRequestedHandler handler) override {
    Register("NewWindowRequested", newWindowRequested, std::move(handler));
  }
  void AddWebMessageReceived(std::function<void(const WebMessage&)> handler) override {
    Register("WebMessageReceived", webMessageReceived, std::move(handler));
  }
  void AddDocumentTitleChanged(std::function<void()> handler) override {
    Register("DocumentTitleChanged", documentTitleChanged, std::move(handler));
  }
  bool ContainsFullScreenElement() override { return containsFullScreenElement; }
  std::string DocumentTitle() override { return documentTitle; }
  void OpenDevToolsWindow() override { ++devToolsOpened; }
  void PostWebMessageAsJson(const std::string& json) override { posts.push_back({json, {}}); }
  DocumentLoadEvents* AsDocumentLoadEvents() override {
    return offersDocumentLoadEvents ? this : nullptr;
  }
  HandleMessaging* AsHandleMessaging() override { return offersHandleMessaging ? this : nullptr; }
  WebViewFolders* AsWebViewFolders() override { return offersFolders ? this : nullptr; }
  void AddFolderRequestReceived(
      std::function<void(PageFolderRequest, FolderReply)> handler) override {
    Register("FolderRequestReceived", folderRequestReceived, std::move(handler));
  }

  void AddDOMContentLoaded(std::function<void()> handler) override {
    Register("DOMContentLoaded", domContentLoaded, std::move(handler));
  }
  void PostWebMessageAsJsonWithAdditionalObjects(
      const std::string& json,
      const std::vector<std::shared_ptr<DirectoryHandle>>& objects) override {
    posts.push_back({json, objects});
  }

  // What the page and the browser do. Each returns the handler's answer where there is one;
  // an event without a registered handler does nothing (and a navigation proceeds).
  bool StartNavigation(const std::string& uri, bool userGesture = false) {
    return navigationStarting ? navigationStarting(NavigationRequest{uri, userGesture}) : false;
  }
  bool RequestPermission(const std::string& uri) {
    return permissionRequested ? permissionRequested(uri) : false;
  }
  void RequestNewWindow(const std::string& uri) {
    if (newWindowRequested) newWindowRequested(uri);
  }
  // From an ordinary frame, whose origin is its address's.
  void PostFromPage(const std::string& sourceUri, std::optional<std::string> text) {
    const auto path = sourceUri.find('/', sourceUri.find("//") + 2);
    PostFromFrame(sourceUri, sourceUri.substr(0, path), std::move(text));
  }
  void PostFromFrame(const std::string& sourceUri, const std::string& sourceOrigin,
                     std::optional<std::string> text) {
    if (webMessageReceived) {
      webMessageReceived(WebMessage{sourceUri, sourceOrigin, std::move(text)});
    }
  }
  void ChangeTitle(const std::string& title) {
    documentTitle = title;
    if (documentTitleChanged) documentTitleChanged();
  }
  void ChangeFullScreenElement(bool contains) {
    containsFullScreenElement = contains;
    if (fullScreenElementChanged) fullScreenElementChanged();
  }
  void RequestClose() {
    if (windowCloseRequested) windowCloseRequested();
  }
  void RequestFolders(PageFolderRequest request, FolderReply reply) {
    if (folderRequestReceived) folderRequestReceived(std::move(request), std::move(reply));
  }
  void LoadDomContent() {
    if (domContentLoaded) domContentLoaded();
  }
  void RequestResource(WebResourceRequest& request) {
    if (webResourceRequested) webResourceRequested(request);
  }

  // The JSON texts posted, with or without objects, in order.
  std::vector<std::string> PostedJson() const {
    std::vector<std::string> texts;
    for (const auto& post : posts) texts.push_back(post.json);
    return texts;
  }

  FakeBrowserSettings settings;
  bool offersDocumentLoadEvents = true;
  bool offersHandleMessaging = true;
  bool offersFolders = false;
  bool containsFullScreenElement = false;
  std::string documentTitle;
  int devToolsOpened = 0;
  // Registrations, filters and navigations in call order.
  std::vector<std::string> registrations;
  std::vector<std::string> filters;
  std::vector<std::string> navigations;
  std::vector<PagePost> posts;

  std::function<void(WebResourceRequest&)> webResourceRequested;
  NavigationStartingHandler navigationStarting;
  PermissionRequestedHandler permissionRequested;
  std::function<void()> fullScreenElementChanged;
  std::function<void()> windowCloseRequested;
  NewWindowRequestedHandler newWindowRequested;
  std::function<void(const WebMessage&)> webMessageReceived;
  std::function<void()> documentTitleChanged;
  std::function<void()> domContentLoaded;
  std::function<void(PageFolderRequest, FolderReply)> folderRequestReceived;

 private:
  template <typename Handler>
  void Register(const char* name, Handler& slot, Handler handler) {
    registrations.push_back(name);
    slot = std::move(handler);
  }
};

class FakeBrowserController final : public BrowserController {
 public:
  WebView* View() override { return offersWebView ? &webView : nullptr; }
  void PutBounds(const Rect& rect) override { bounds.push_back(rect); }
  void PutIsVisible(bool visible) override { visibility.push_back(visible); }
  void MoveFocus() override { ++focusMoves; }
  void NotifyParentWindowPositionChanged() override { ++positionNotifications; }
  void AddAcceleratorKeyPressed(std::function<void(std::uint32_t)> handler) override {
    webView.registrations.push_back("AcceleratorKeyPressed");
    acceleratorKeyPressed = std::move(handler);
  }

  void PressKey(std::uint32_t virtualKey) {
    if (acceleratorKeyPressed) acceleratorKeyPressed(virtualKey);
  }

  FakeWebView webView;
  bool offersWebView = true;
  std::vector<Rect> bounds;
  std::vector<bool> visibility;
  int focusMoves = 0;
  int positionNotifications = 0;
  std::function<void(std::uint32_t)> acceleratorKeyPressed;
};

class FakeControllerOptions final : public ControllerOptions, public InputAndBackgroundOptions {
 public:
  InputAndBackgroundOptions* AsInputAndBackground() override {
    return offersInputAndBackground ? this : nullptr;
  }
  void PutAllowHostInputProcessing(bool allow) override { allowHostInputProcessing = allow; }
  void PutDefaultBackgroundColor(const Rgba& color) override { backgroundColor = color; }

  bool offersInputAndBackground = true;
  std::optional<bool> allowHostInputProcessing;
  std::optional<Rgba> backgroundColor;
};

class FakeBrowserEnvironment final : public BrowserEnvironment,
                                     public ControllerCreationWithOptions,
                                     public DirectoryHandleFactory {
 public:
  void CreateController(NativeWindow& window, ControllerCreatedHandler handler) override {
    Request(window, nullptr, std::move(handler));
  }
  ControllerCreationWithOptions* AsCreationWithOptions() override {
    return offersCreationWithOptions ? this : nullptr;
  }
  DirectoryHandleFactory* AsDirectoryHandles() override {
    return offersDirectoryHandles ? this : nullptr;
  }

  std::shared_ptr<ControllerOptions> CreateControllerOptions() override { return options; }
  void CreateControllerWithOptions(NativeWindow& window, std::shared_ptr<ControllerOptions> given,
                                   ControllerCreatedHandler handler) override {
    Request(window, std::move(given), std::move(handler));
  }

  std::shared_ptr<DirectoryHandle> CreateWebFileSystemDirectoryHandle(const std::string& path,
                                                                      bool readWrite) override {
    handleRequests.push_back(path);
    if (refusedPaths.contains(path)) return nullptr;
    return std::make_shared<FakeDirectoryHandle>(path, readWrite);
  }

  // Completes the pending controller creation with `controller` (or null).
  void CompleteController() { CompleteControllerWith(controller); }
  void CompleteControllerWith(std::shared_ptr<BrowserController> given) {
    auto handler = std::move(pendingController);
    pendingController = nullptr;
    handler(std::move(given));
  }

  bool offersCreationWithOptions = true;
  bool offersDirectoryHandles = true;
  std::shared_ptr<FakeControllerOptions> options = std::make_shared<FakeControllerOptions>();
  std::shared_ptr<FakeBrowserController> controller = std::make_shared<FakeBrowserController>();
  // Requests for a controller: how many, with which parent, and whether options went along.
  int controllerRequests = 0;
  NativeWindow* parent = nullptr;
  bool requestedWithOptions = false;
  std::shared_ptr<ControllerOptions> requestOptions;
  ControllerCreatedHandler pendingController;
  std::vector<std::string> handleRequests;
  std::set<std::string> refusedPaths;

 private:
  void Request(NativeWindow& window, std::shared_ptr<ControllerOptions> given,
               ControllerCreatedHandler handler) {
    ++controllerRequests;
    parent = &window;
    requestedWithOptions = given != nullptr;
    requestOptions = std::move(given);
    pendingController = std::move(handler);
  }
};

struct EnvironmentRequest {
  std::optional<std::string> browserFolder;
  std::string userDataFolder;
  std::string additionalBrowserArguments;
  BrowserFeatures features;
};

class FakeBrowserRuntime final : public BrowserRuntime {
 public:
  explicit FakeBrowserRuntime(CallLog* log = nullptr) : log_(log) {}
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) override {
    versionQueries.push_back(browserFolder);
    return browserFolder ? fixedVersion : installedVersion;
  }
  void CreateEnvironment(const std::optional<std::string>& browserFolder,
                         const std::string& userDataFolder, const EnvironmentOptions& options,
                         EnvironmentCreatedHandler handler) override {
    if (log_ != nullptr) log_->Add("create-environment");
    requests.push_back(
        {browserFolder, userDataFolder, options.additionalBrowserArguments, options.features});
    pendingEnvironment = std::move(handler);
  }

  // Completes the pending environment creation with `environment` (or null).
  void CompleteEnvironment() { CompleteEnvironmentWith(environment); }
  void CompleteEnvironmentWith(std::shared_ptr<BrowserEnvironment> given) {
    auto handler = std::move(pendingEnvironment);
    pendingEnvironment = nullptr;
    handler(std::move(given));
  }

  std::optional<std::string> installedVersion = "2.50.0";
  std::optional<std::string> fixedVersion;
  std::vector<std::optional<std::string>> versionQueries;
  std::vector<EnvironmentRequest> requests;
  std::shared_ptr<FakeBrowserEnvironment> environment = std::make_shared<FakeBrowserEnvironment>();
  EnvironmentCreatedHandler pendingEnvironment;

 private:
  CallLog* log_;
};

class FakeWebResourceRequest final : public WebResourceRequest {
 public:
  explicit FakeWebResourceRequest(std::string requestUri,
                                  std::map<std::string, std::string> requestHeaders = {})
      : uri(std::move(requestUri)), headers(std::move(requestHeaders)) {}
  std::string Uri() const override { return uri; }
  std::optional<std::string> Header(std::string_view name) const override {
    const auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  void SetResponse(ContentResponse given) override {
    ++responsesSet;
    response = std::move(given);
  }

  std::string uri;
  std::map<std::string, std::string> headers;
  std::optional<ContentResponse> response;
  int responsesSet = 0;
};

}  // namespace arbora::fakes
