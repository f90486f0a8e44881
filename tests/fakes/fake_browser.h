// Recording, scriptable fakes of the browser ports. Every completion and event is fired by the
// test, as the message loop would.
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

// Every setting call is recorded as "Name=0|1", in call order.
class FakeBrowserSettings final : public BrowserSettings {
 public:
  void SetScriptEnabled(bool on) override { Record("ScriptEnabled", on); }
  void SetScriptDialogsEnabled(bool on) override { Record("ScriptDialogsEnabled", on); }
  void SetPageMessagesEnabled(bool on) override { Record("PageMessagesEnabled", on); }
  void SetZoomKeysEnabled(bool on) override { Record("ZoomKeysEnabled", on); }
  void SetContextMenusEnabled(bool on) override { Record("ContextMenusEnabled", on); }
  void SetDevToolsEnabled(bool on) override { Record("DevToolsEnabled", on); }
  void SetReloadKeysEnabled(bool on) override { Record("ReloadKeysEnabled", on); }

  // Repeated calls add further entries instead of replacing earlier ones, so the last entry for a
  // name is the setting in force.
  std::vector<std::string> calls;

 private:
  void Record(const char* name, bool on) {
    calls.push_back(std::string(name) + (on ? "=1" : "=0"));
  }
};

// One message posted to the page; `folders` is set only for a post with folders.
struct PagePost {
  std::string json;
  // An empty list still counts as a post with folders; only nullopt marks the plain overload.
  std::optional<std::vector<std::string>> folders;
};

// Keeps one handler per event in a public slot. The On... methods fill the slots through Register,
// and the methods named after page or user actions call them synchronously, so the effects can be
// checked as soon as such a call returns.
class FakeWebView final : public WebView {
 public:
  BrowserSettings& Settings() override { return settings; }
  // Only records the address: no NavigationStarting event follows, so the test calls
  // StartNavigation itself. The extra entry in `registrations` lets a test assert which handlers
  // were in place before the first navigation.
  void Navigate(const std::string& uri) override {
    navigations.push_back(uri);
    registrations.push_back("Navigate");
  }
  // The prefix is only noted in `served`. RequestResource passes its request on without comparing
  // it to any prefix, so the test picks a fitting address.
  void ServeScheme(const std::string& prefix,
                   std::function<void(WebResourceRequest&)> handler) override {
    served.push_back(prefix);
    Register("ServeScheme", webResourceRequested, std::move(handler));
  }
  void OnNavigationStarting(NavigationStartingHandler handler) override {
    Register("NavigationStarting", navigationStarting, std::move(handler));
  }
  void OnPermissionRequested(PermissionRequestedHandler handler) override {
    Register("PermissionRequested", permissionRequested, std::move(handler));
  }
  void OnFullscreenElementChanged(std::function<void()> handler) override {
    Register("FullscreenElementChanged", fullScreenElementChanged, std::move(handler));
  }
  void OnCloseRequested(std::function<void()> handler) override {
    Register("CloseRequested", windowCloseRequested, std::move(handler));
  }
  void OnNewWindowRequested(NewWindowRequestedHandler handler) override {
    Register("NewWindowRequested", newWindowRequested, std::move(handler));
  }
  void OnPageMessage(std::function<void(const WebMessage&)> handler) override {
    Register("PageMessage", webMessageReceived, std::move(handler));
  }
  void OnTitleChanged(std::function<void()> handler) override {
    Register("TitleChanged", documentTitleChanged, std::move(handler));
  }
  void OnDomContentLoaded(std::function<void()> handler) override {
    Register("DomContentLoaded", domContentLoaded, std::move(handler));
  }
  void OnFolderRequest(FolderRequestHandler handler) override {
    Register("FolderRequest", folderRequestReceived, std::move(handler));
  }
  void OnDevToolsKey(std::function<void()> handler) override {
    Register("DevToolsKey", devToolsKey, std::move(handler));
  }
  bool HasFullscreenElement() override { return containsFullScreenElement; }
  std::string DocumentTitle() override { return documentTitle; }
  void OpenDevTools() override { ++devToolsOpened; }
  // The empty braces become nullopt, not an empty list, which keeps this post distinct from one
  // made with folders.
  void PostToPage(const std::string& json) override { posts.push_back({json, {}}); }
  void PostToPage(const std::string& json, const std::vector<std::string>& folders) override {
    posts.push_back({json, folders});
  }

  // What the page and the browser do. Each returns the handler's answer where there is one;
  // an event without a registered handler does nothing (and a navigation proceeds).
  bool StartNavigation(const std::string& uri, bool userGesture = false) {
    // False lets the navigation go on, which is why it is also the answer when no handler is
    // registered.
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
  // Takes the origin separately for frames where it doesn't follow from the address, such as a
  // sandboxed frame with an opaque origin. An absent text reaches the handler as nullopt.
  void PostFromFrame(const std::string& sourceUri, const std::string& sourceOrigin,
                     std::optional<std::string> text) {
    if (webMessageReceived) {
      webMessageReceived(WebMessage{sourceUri, sourceOrigin, std::move(text)});
    }
  }
  void ChangeTitle(const std::string& title) {
    // Set before the event because the handler gets no argument and has to read the new title
    // through DocumentTitle().
    documentTitle = title;
    if (documentTitleChanged) documentTitleChanged();
  }
  void ChangeFullScreenElement(bool contains) {
    // Updated first so that a handler asking HasFullscreenElement() sees the new state. The event
    // fires even if the value is the same as before.
    containsFullScreenElement = contains;
    if (fullScreenElementChanged) fullScreenElementChanged();
  }
  void RequestClose() {
    if (windowCloseRequested) windowCloseRequested();
  }
  // Hands both arguments over to the handler. With none registered, the reply is dropped without
  // being called, so a test waiting for an answer sees nothing.
  void RequestFolders(PageFolderRequest request, FolderReply reply) {
    if (folderRequestReceived) folderRequestReceived(std::move(request), std::move(reply));
  }
  void LoadDomContent() {
    if (domContentLoaded) domContentLoaded();
  }
  void PressDevToolsKey() {
    if (devToolsKey) devToolsKey();
  }
  // The request stays with the test, which can read the response from the same object afterwards.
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
  bool containsFullScreenElement = false;
  std::string documentTitle;
  int devToolsOpened = 0;
  // Registrations, served prefixes and navigations in call order.
  std::vector<std::string> registrations;
  std::vector<std::string> served;
  std::vector<std::string> navigations;
  std::vector<PagePost> posts;

  // Empty until the matching On... call, so a test can also check a slot directly to see whether a
  // handler was registered.
  std::function<void(WebResourceRequest&)> webResourceRequested;
  NavigationStartingHandler navigationStarting;
  PermissionRequestedHandler permissionRequested;
  std::function<void()> fullScreenElementChanged;
  std::function<void()> windowCloseRequested;
  NewWindowRequestedHandler newWindowRequested;
  std::function<void(const WebMessage&)> webMessageReceived;
  std::function<void()> documentTitleChanged;
  std::function<void()> domContentLoaded;
  FolderRequestHandler folderRequestReceived;
  std::function<void()> devToolsKey;

 private:
  // The slot and the handler must have the same type, or deduction fails and the call doesn't
  // compile. Registering twice leaves two names in `registrations` but only the later handler in
  // the slot.
  template <typename Handler>
  void Register(const char* name, Handler& slot, Handler handler) {
    registrations.push_back(name);
    slot = std::move(handler);
  }
};

// Holds its web view by value, so the pointer from View() is good only while the controller lives.
class FakeBrowserController final : public BrowserController {
 public:
  // With `offersWebView` off this returns null, which plays a controller that came up without a
  // view. The flag is read on each call, so a test can flip it later.
  WebView* View() override { return offersWebView ? &webView : nullptr; }
  void SetBounds(const Rect& rect) override { bounds.push_back(rect); }
  void SetVisible(bool visible) override { visibility.push_back(visible); }
  void Focus() override { ++focusMoves; }

  FakeWebView webView;
  bool offersWebView = true;
  std::vector<Rect> bounds;
  std::vector<bool> visibility;
  int focusMoves = 0;
};

// Splits controller creation in two: CreateController stores the request, and the test finishes it
// with CompleteController, or with CompleteControllerWith(nullptr) to play a failure. Between the
// two steps a test can close the window or send events.
class FakeBrowserEnvironment final : public BrowserEnvironment {
 public:
  void CreateController(NativeWindow& window, const Rgba& background,
                        ControllerCreatedHandler handler) override {
    ++controllerRequests;
    // Only the address is kept, for comparing with the expected window; the environment doesn't
    // own it.
    parent = &window;
    backgrounds.push_back(background);
    // There is a single slot: a second request before completion replaces the first handler,
    // though `controllerRequests` counts both.
    pendingController = std::move(handler);
  }

  // Completes the pending controller creation with `controller` (or null).
  void CompleteController() { CompleteControllerWith(controller); }
  void CompleteControllerWith(std::shared_ptr<BrowserController> given) {
    // A request must be pending. The handler is moved out and the slot cleared before the call, so
    // a handler that asks for another controller at once keeps its new request. Clearing after the
    // call would wipe it.
    auto handler = std::move(pendingController);
    pendingController = nullptr;
    handler(std::move(given));
  }

  // Shared with the code that receives it, so the test can still inspect the recorded bounds and
  // visibility after that code lets go of its controller.
  std::shared_ptr<FakeBrowserController> controller = std::make_shared<FakeBrowserController>();
  // Requests for a controller: how many, with which parent and background.
  int controllerRequests = 0;
  NativeWindow* parent = nullptr;
  std::vector<Rgba> backgrounds;
  ControllerCreatedHandler pendingController;
};

// Copies of what CreateEnvironment was given, so they can be checked after the call. Of the
// options, only the features are kept.
struct EnvironmentRequest {
  std::optional<std::string> browserFolder;
  std::string userDataFolder;
  BrowserFeatures features;
};

// Answers version queries from two scripted values and defers environment creation in the same way
// as FakeBrowserEnvironment defers controllers.
class FakeBrowserRuntime final : public BrowserRuntime {
 public:
  explicit FakeBrowserRuntime(CallLog* log = nullptr) : log_(log) {}
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) override {
    versionQueries.push_back(browserFolder);
    // Any given folder yields `fixedVersion`, whatever its path; the path itself can be checked in
    // `versionQueries`. By default the installed runtime is found and one in a folder isn't.
    return browserFolder ? fixedVersion : installedVersion;
  }
  void CreateEnvironment(const std::optional<std::string>& browserFolder,
                         const std::string& userDataFolder, const EnvironmentOptions& options,
                         EnvironmentCreatedHandler handler) override {
    // Logged when the request arrives, not when it completes, so the order against other ports
    // shows when creation began.
    if (log_ != nullptr) log_->Add("create-environment");
    requests.push_back({browserFolder, userDataFolder, options.features});
    pendingEnvironment = std::move(handler);
  }

  // Completes the pending environment creation with `environment` (or null).
  void CompleteEnvironment() { CompleteEnvironmentWith(environment); }
  void CompleteEnvironmentWith(std::shared_ptr<BrowserEnvironment> given) {
    // Same order as in CompleteControllerWith: emptying the slot first lets the handler start a
    // new creation, for instance a retry after null.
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
  std::string Method() const override { return method; }
  std::optional<std::string> Header(std::string_view name) const override {
    // The match is exact, letter case included, so a test has to spell a header the way the
    // calling code asks for it.
    const auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  void SetResponse(ContentResponse given) override {
    // Counted because `response` keeps only the latest answer; the count shows whether a request
    // was answered twice. A `response` of nullopt means it wasn't answered.
    ++responsesSet;
    response = std::move(given);
  }

  std::string uri;
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  std::optional<ContentResponse> response;
  int responsesSet = 0;
};

}  // namespace arbora::fakes
