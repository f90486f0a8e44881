// The browser control: runtime, environment, controller, web view and settings.
// Owner: objects are shared; the browser calls back on the UI thread, never from inside the
// call that registered or requested something. Thread: UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arbora/platform/confined_folders.h"
#include "arbora/platform/web_resource.h"
#include "arbora/platform/window.h"

namespace arbora {

struct Rgba {
  std::uint8_t alpha = 255;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgba&) const = default;
};

class BrowserSettings {
 public:
  virtual ~BrowserSettings() = default;
  virtual void SetScriptEnabled(bool enabled) = 0;
  // Off: the page's alert, confirm and prompt get their default answers.
  virtual void SetScriptDialogsEnabled(bool enabled) = 0;
  virtual void SetPageMessagesEnabled(bool enabled) = 0;
  // Ctrl with plus, minus, 0 or the wheel.
  virtual void SetZoomKeysEnabled(bool enabled) = 0;
  virtual void SetContextMenusEnabled(bool enabled) = 0;
  virtual void SetDevToolsEnabled(bool enabled) = 0;
  // Reload (F5, Ctrl+R); off, those keys go to the page.
  virtual void SetReloadKeysEnabled(bool enabled) = 0;
};

// A message the page posted, with the URI of the frame that posted it and the security origin
// of its document.
struct WebMessage {
  std::string sourceUri;
  // As the document's `self.origin` reads: "null" when opaque (a sandboxed frame, a data: URL),
  // the app origin for an about:blank or srcdoc frame the app made.
  std::string sourceOrigin;
  // Set when the page posted a string.
  std::optional<std::string> text;
};

// A navigation of the top-level document; frames navigate as in a browser.
struct NavigationRequest {
  std::string uri;
  // Set when the player's own click or key press started it.
  bool userGesture = false;
};

// A request of the page API's directory handles, whose file work the host does.
struct PageFolderRequest {
  std::string sourceUri;
  // True when the main frame sent it.
  bool mainFrame = false;
  std::string text;
};

// Answers one request, once, with the file it opened, if any. Callable from any thread: the
// browser delivers the answer on the UI thread.
using FolderReply = std::function<void(std::string text, std::shared_ptr<SharedFile> file)>;

// Handlers. Each returns what the page's request is answered with.
using NavigationStartingHandler =
    std::function<bool(const NavigationRequest& navigation)>;  // true cancels
using PermissionRequestedHandler =
    std::function<bool(const std::string& requestingUri)>;  // true allows, false: default
using NewWindowRequestedHandler = std::function<void(const std::string& uri)>;  // always handled
using FolderRequestHandler = std::function<void(PageFolderRequest request, FolderReply reply)>;

// One handler per event: a later one replaces the earlier.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual BrowserSettings& Settings() = 0;
  virtual void Navigate(const std::string& uri) = 0;
  // Requests whose URI begins with the prefix go to the handler, which may be called on worker
  // threads, several at once, until the view is destroyed.
  virtual void ServeScheme(const std::string& uriPrefix,
                           std::function<void(WebResourceRequest&)> handler) = 0;
  virtual void OnNavigationStarting(NavigationStartingHandler handler) = 0;
  virtual void OnPermissionRequested(PermissionRequestedHandler handler) = 0;
  virtual void OnFullscreenElementChanged(std::function<void()> handler) = 0;
  // The page's window.close().
  virtual void OnCloseRequested(std::function<void()> handler) = 0;
  virtual void OnNewWindowRequested(NewWindowRequestedHandler handler) = 0;
  virtual void OnPageMessage(std::function<void(const WebMessage&)> handler) = 0;
  virtual void OnTitleChanged(std::function<void()> handler) = 0;
  // The main document's DOMContentLoaded.
  virtual void OnDomContentLoaded(std::function<void()> handler) = 0;
  // Requests of the directory handles the page got with PostToPage.
  virtual void OnFolderRequest(FolderRequestHandler handler) = 0;
  // F12, pressed in the view.
  virtual void OnDevToolsKey(std::function<void()> handler) = 0;
  virtual bool HasFullscreenElement() = 0;
  virtual std::string DocumentTitle() = 0;
  // Nothing while the developer tools are disabled.
  virtual void OpenDevTools() = 0;
  // The page receives the JSON already parsed.
  virtual void PostToPage(const std::string& json) = 0;
  // The same with a directory handle per folder beside it, in order; an empty path is an empty
  // slot. The page sees each folder's name, never its path.
  virtual void PostToPage(const std::string& json, const std::vector<std::string>& folders) = 0;
};

class BrowserController {
 public:
  virtual ~BrowserController() = default;
  virtual WebView* View() = 0;
  // The view fills the window; this gives it the window's client size while the window is
  // still hidden.
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Keyboard focus into the page.
  virtual void Focus() = 0;
};

using ControllerCreatedHandler = std::function<void(std::shared_ptr<BrowserController>)>;

class BrowserEnvironment {
 public:
  virtual ~BrowserEnvironment() = default;
  // `background` is what the view shows before any page paints.
  virtual void CreateController(NativeWindow& parent, const Rgba& background,
                                ControllerCreatedHandler handler) = 0;
};

// What pages may use beyond a browser's defaults.
struct BrowserFeatures {
  // SharedArrayBuffer and Atomics, for threaded WebAssembly.
  bool sharedArrayBuffer = false;
  // Media may start with sound before the player has touched the page.
  bool autoplayWithoutGesture = true;
  bool hardwareAcceleration = true;
  bool muted = false;
  // The web process answers the page's fetch() of app files itself.
  bool directFetch = true;
  // The web process answers the engine's image loads of app files itself.
  bool directImages = true;
  bool operator==(const BrowserFeatures&) const = default;
};

struct EnvironmentOptions {
  BrowserFeatures features;
};

using EnvironmentCreatedHandler = std::function<void(std::shared_ptr<BrowserEnvironment>)>;

// The browser runtime: on this platform a module loaded at run time, so that a missing
// WebKitGTK is a runtime that is not there rather than a program that cannot start.
// Why no runtime is available: the engine itself is missing, which installing it fixes, or the
// program's own part that binds it cannot be loaded, which installing the engine does not fix.
struct RuntimeProblem {
  enum class Kind { EngineMissing, ModuleBroken };
  Kind kind = Kind::EngineMissing;
  // The file that failed to load, and the system's reason.
  std::string file;
  std::string reason;
};

class BrowserRuntime {
 public:
  virtual ~BrowserRuntime() = default;
  // The version of a usable runtime, installed (no folder) or in the given folder; nullopt when
  // there is none.
  virtual std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& browserFolder) = 0;
  // After GetAvailableBrowserVersion answered nullopt: why. Nullopt when nothing more is known,
  // which counts as a missing engine.
  virtual std::optional<RuntimeProblem> WhyUnavailable(
      const std::optional<std::string>& browserFolder) {
    (void)browserFolder;
    return std::nullopt;
  }
  // Calls the handler later, from the message loop, with the environment or null.
  virtual void CreateEnvironment(const std::optional<std::string>& browserFolder,
                                 const std::string& userDataFolder,
                                 const EnvironmentOptions& options,
                                 EnvironmentCreatedHandler handler) = 0;
};

}  // namespace arbora
