// The browser control: runtime, environment, controller, web view and settings.
// Capabilities a browser may lack are named and reached through As...() accessors that return
// null when it does.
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

// Whether the browser acts on its own shortcut keys (reload and the like).
class BrowserShortcutSettings {
 public:
  virtual ~BrowserShortcutSettings() = default;
  virtual void PutAreBrowserAcceleratorKeysEnabled(bool enabled) = 0;
};

class BrowserSettings {
 public:
  virtual ~BrowserSettings() = default;
  virtual void PutIsScriptEnabled(bool enabled) = 0;
  virtual void PutAreHostObjectsAllowed(bool allowed) = 0;
  virtual void PutAreDefaultScriptDialogsEnabled(bool enabled) = 0;
  virtual void PutIsWebMessageEnabled(bool enabled) = 0;
  virtual void PutIsZoomControlEnabled(bool enabled) = 0;
  virtual void PutAreDefaultContextMenusEnabled(bool enabled) = 0;
  virtual void PutAreDevToolsEnabled(bool enabled) = 0;
  virtual BrowserShortcutSettings* AsShortcutSettings() = 0;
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

// A file-system directory handle the page can use.
class DirectoryHandle {
 public:
  virtual ~DirectoryHandle() = default;
};

// A navigation of the top-level document; frames navigate as in a browser.
struct NavigationRequest {
  std::string uri;
  // Set when the player's own click or key press started it.
  bool userGesture = false;
};

// A request of the page API's own directory handles, on a browser that makes none itself.
struct PageFolderRequest {
  std::string sourceUri;
  // True when the main frame sent it.
  bool mainFrame = false;
  std::string text;
};

// Answers one request, once, with the file it opened, if any. Callable from any thread: the
// browser delivers the answer on the UI thread.
using FolderReply = std::function<void(std::string text, std::shared_ptr<SharedFile> file)>;

class WebViewFolders {
 public:
  virtual ~WebViewFolders() = default;
  virtual void AddFolderRequestReceived(
      std::function<void(PageFolderRequest request, FolderReply reply)> handler) = 0;
};

// Handlers. Each returns what the page's request is answered with.
using NavigationStartingHandler =
    std::function<bool(const NavigationRequest& navigation)>;  // true cancels
using PermissionRequestedHandler =
    std::function<bool(const std::string& requestingUri)>;  // true allows, false: default
using NewWindowRequestedHandler = std::function<void(const std::string& uri)>;  // always handled

// The main document's DOMContentLoaded.
class DocumentLoadEvents {
 public:
  virtual ~DocumentLoadEvents() = default;
  virtual void AddDOMContentLoaded(std::function<void()> handler) = 0;
};

// Messages to the page that carry directory handles beside the JSON.
class HandleMessaging {
 public:
  virtual ~HandleMessaging() = default;
  // Null entries are empty slots.
  virtual void PostWebMessageAsJsonWithAdditionalObjects(
      const std::string& json, const std::vector<std::shared_ptr<DirectoryHandle>>& objects) = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual BrowserSettings& Settings() = 0;
  virtual void Navigate(const std::string& uri) = 0;
  // Requests whose URI begins with the pattern before its final '*' go to the
  // WebResourceRequested handler, which may be called on worker threads, several at once, until
  // the view is destroyed.
  virtual void AddWebResourceRequestedFilter(const std::string& uriPattern) = 0;
  virtual void AddWebResourceRequested(std::function<void(WebResourceRequest&)> handler) = 0;
  virtual void AddNavigationStarting(NavigationStartingHandler handler) = 0;
  virtual void AddPermissionRequested(PermissionRequestedHandler handler) = 0;
  virtual void AddContainsFullScreenElementChanged(std::function<void()> handler) = 0;
  virtual void AddWindowCloseRequested(std::function<void()> handler) = 0;
  virtual void AddNewWindowRequested(NewWindowRequestedHandler handler) = 0;
  virtual void AddWebMessageReceived(std::function<void(const WebMessage&)> handler) = 0;
  virtual void AddDocumentTitleChanged(std::function<void()> handler) = 0;
  virtual bool ContainsFullScreenElement() = 0;
  virtual std::string DocumentTitle() = 0;
  virtual void OpenDevToolsWindow() = 0;
  // The page receives the JSON already parsed.
  virtual void PostWebMessageAsJson(const std::string& json) = 0;
  virtual DocumentLoadEvents* AsDocumentLoadEvents() = 0;
  virtual HandleMessaging* AsHandleMessaging() = 0;
  // Null where the browser's own handles reach the files.
  virtual WebViewFolders* AsWebViewFolders() = 0;
};

class BrowserController {
 public:
  virtual ~BrowserController() = default;
  virtual WebView* View() = 0;
  virtual void PutBounds(const Rect& bounds) = 0;
  virtual void PutIsVisible(bool visible) = 0;
  // Programmatic focus into the browser.
  virtual void MoveFocus() = 0;
  virtual void NotifyParentWindowPositionChanged() = 0;
  // Virtual key codes of the Windows keyboard (F12 is 123), key down and key up alike.
  virtual void AddAcceleratorKeyPressed(std::function<void(std::uint32_t virtualKey)> handler) = 0;
};

using ControllerCreatedHandler = std::function<void(std::shared_ptr<BrowserController>)>;

// Settings a controller takes at creation: host input and the colour shown before any page.
class InputAndBackgroundOptions {
 public:
  virtual ~InputAndBackgroundOptions() = default;
  virtual void PutAllowHostInputProcessing(bool allow) = 0;
  virtual void PutDefaultBackgroundColor(const Rgba& color) = 0;
};

// Options of one controller creation; the settings it offers are capabilities of their own.
class ControllerOptions {
 public:
  virtual ~ControllerOptions() = default;
  virtual InputAndBackgroundOptions* AsInputAndBackground() = 0;
};

// Creating a controller with ControllerOptions.
class ControllerCreationWithOptions {
 public:
  virtual ~ControllerCreationWithOptions() = default;
  virtual std::shared_ptr<ControllerOptions> CreateControllerOptions() = 0;
  virtual void CreateControllerWithOptions(NativeWindow& parent,
                                           std::shared_ptr<ControllerOptions> options,
                                           ControllerCreatedHandler handler) = 0;
};

// The browser's own file-system directory handles for folders of the host's choosing.
class DirectoryHandleFactory {
 public:
  virtual ~DirectoryHandleFactory() = default;
  // Null when the browser refuses.
  virtual std::shared_ptr<DirectoryHandle> CreateWebFileSystemDirectoryHandle(
      const std::string& path, bool readWrite) = 0;
};

class BrowserEnvironment {
 public:
  virtual ~BrowserEnvironment() = default;
  virtual void CreateController(NativeWindow& parent, ControllerCreatedHandler handler) = 0;
  virtual ControllerCreationWithOptions* AsCreationWithOptions() = 0;
  virtual DirectoryHandleFactory* AsDirectoryHandles() = 0;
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
  bool operator==(const BrowserFeatures&) const = default;
};

struct EnvironmentOptions {
  std::string additionalBrowserArguments;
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
