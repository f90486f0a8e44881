#include "arbora/bridge/page_bridge.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "arbora/bridge/url_origin.h"
#include "arbora/common/debug_log.h"
#include "arbora/common/json_readers.h"
#include "arbora/extensions/extension_manager.h"

namespace arbora {
namespace {

using nlohmann::json;

// The known folders behind tokens 3 to 12, in token order.
constexpr std::array<KnownFolder, 10> kKnownFolders = {
    KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::Desktop,
    KnownFolder::Documents,    KnownFolder::Downloads,      KnownFolder::Pictures,
    KnownFolder::Profile,      KnownFolder::SavedGames,     KnownFolder::Screenshots,
    KnownFolder::Videos};

// Compact, members in key order. Texts from plug-ins may hold ill-formed UTF-8, which must not
// stop the handshake.
std::string Serialise(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string TypeOnly(const char* type) { return Serialise(json{{"type", type}}); }

}  // namespace

PageBridge::PageBridge(PageHost& host, WindowCommands& window, SystemServices& system,
                       ExtensionManager* extensions, PageFolders folders, std::string origin,
                       ConfinedFolders& files)
    : host_(host),
      window_(window),
      system_(system),
      extensions_(extensions),
      folders_(std::move(folders)),
      origin_(std::move(origin)),
      folderRequests_(files, origin_) {}

// The document's origin decides, never its address alone: a sandboxed frame of an app page has
// an app address and an opaque origin. An about:blank or srcdoc frame has no address of its own;
// one the app made has the app's origin and could reach the main frame's API in any case.
void PageBridge::OnWebMessageReceived(const WebMessage& message) {
  uiThread_.Check();
  if (!IsSameOrigin(message.sourceOrigin, origin_)) {
    DebugLog("page message refused: " + message.sourceUri +
             (message.sourceOrigin == "null"
                  ? " has an opaque origin (a sandboxed frame or a data: URL)"
                  : " has the origin \"" + message.sourceOrigin + "\"") +
             ", not " + origin_);
    return;
  }
  if (UrlScheme(message.sourceUri) != "about" && !IsUnderOrigin(message.sourceUri, origin_)) {
    DebugLog("page message refused: " + message.sourceUri + " is not under " + origin_);
    return;
  }
  if (!message.text) {
    DebugLog("page message refused: not a string, from " + message.sourceUri);
    return;
  }
  HandleWebMessage(*message.text);
}

// A message that is not JSON is dropped, and the page is never told. What fails while a message
// is carried out is not the page's fault: it goes on to the edge that delivered the message.
void PageBridge::HandleWebMessage(const std::string& text) {
  uiThread_.Check();
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    DebugLog("page message dropped: not a JSON object: " + text.substr(0, 200));
    return;
  }
  const std::string type = JsonGetString(message, "type", "");
  if (type == "wrapper-init") {
    SendInitResponse();
  } else if (type == "set-fullscreen") {
    window_.SetFullscreen(JsonGetBool(message, "fullscreen", false));
  } else if (type == "set-window-size") {
    window_.SetClientSize(JsonGetInt(message, "windowWidth", 0),
                          JsonGetInt(message, "windowHeight", 0));
  } else if (type == "set-window-position") {
    window_.Move(JsonGetInt(message, "windowX", 0), JsonGetInt(message, "windowY", 0));
  } else if (type == "maximize-window") {
    window_.ShowState(ShowCommand::Maximize);
  } else if (type == "minimize-window") {
    window_.ShowState(ShowCommand::Minimize);
  } else if (type == "restore-window") {
    window_.ShowState(ShowCommand::Restore);
  } else if (type == "focus-window") {
    FocusWindow();
  } else if (type == "start-window-drag") {
    window_.BeginMoveDrag();
  } else if (type == "extension-message") {
    // Trellis parses the text itself, so it gets it exactly as the page sent it.
    if (extensions_ != nullptr) extensions_->OnExtensionMessage(text);
  } else {
    DebugLog("page message dropped: unknown type \"" + type + "\"");
  }
}

void PageBridge::FocusWindow() {
  window_.BringToForeground();
  if (BrowserController* controller = host_.Controller()) controller->MoveFocus();
}

void PageBridge::SendInitResponse() {
  uiThread_.Check();
  SendDirectoryHandles();
  const std::vector<std::string> noIds;
  const auto& ids = extensions_ != nullptr ? extensions_->RegisteredComponentIds() : noIds;
  PostJson(Serialise(json{{"canSetWindowPosition", window_.CanMove()},
                          {"registeredComponentIds", ids},
                          {"type", "wrapper-init-response"}}));
  if (extensions_ == nullptr) return;
  for (const std::string& pending : extensions_->TakePendingMessagesAndSetReady()) {
    PostJson(pending);
  }
}

void PageBridge::SendDirectoryHandles() {
  uiThread_.Check();
  BrowserEnvironment* environment = host_.Environment();
  WebView* webView = host_.PageWebView();
  DirectoryHandleFactory* handleFactory =
      environment != nullptr ? environment->AsDirectoryHandles() : nullptr;
  HandleMessaging* handleMessaging = webView != nullptr ? webView->AsHandleMessaging() : nullptr;
  if (handleFactory == nullptr || handleMessaging == nullptr) return;

  std::vector<std::shared_ptr<DirectoryHandle>> slots(kFolderTokens.size());
  std::vector<std::string> roots(kFolderTokens.size());
  for (std::size_t i = 0; i < kFolderTokens.size(); ++i) {
    const std::string path = FolderPath(i);
    AddDirectoryHandle(*handleFactory, slots[i], kFolderTokens[i], path);
    if (slots[i]) roots[i] = path;
  }
  folderRequests_.SetRoots(std::move(roots));
  handleMessaging->PostWebMessageAsJsonWithAdditionalObjects(TypeOnly("directory-handles"), slots);
}

std::string PageBridge::FolderPath(std::size_t index) {
  switch (index) {
    case 0:
      return folders_.appFolder;
    case 1:
      return folders_.appFolder + folders_.contentFolder;
    case 2:
      return folders_.userDataFolder;
    default:
      return system_.KnownFolderPath(kKnownFolders[index - 3]);
  }
}

void PageBridge::AddDirectoryHandle(DirectoryHandleFactory& environment,
                                    std::shared_ptr<DirectoryHandle>& slot,
                                    const std::string& token, const std::string& path) {
  if (path.empty()) return;
  folderTokens_[token] = path;
  slot = environment.CreateWebFileSystemDirectoryHandle(path, true);
}

void PageBridge::PostJson(const std::string& json) {
  uiThread_.Check();
  if (WebView* webView = host_.PageWebView()) webView->PostWebMessageAsJson(json);
}

void PageBridge::PostWindowState(SizeType type) {
  uiThread_.Check();
  if (type == SizeType::Maximized) PostJson(TypeOnly("window-maximized"));
  if (type == SizeType::Minimized) PostJson(TypeOnly("window-minimized"));
}

}  // namespace arbora
