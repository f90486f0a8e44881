// The JSON protocol between the page and the host: page messages in, window-state and
// handshake messages out through the page outbox, and the folder handles of the handshake.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arbora/bridge/folder_requests.h"
#include "arbora/bridge/page_outbox.h"
#include "arbora/common/thread_affinity.h"
#include "arbora/platform/browser.h"
#include "arbora/platform/confined_folders.h"
#include "arbora/platform/system.h"
#include "arbora/platform/window.h"
#include "arbora/window/window_commands.h"

namespace arbora {

class ExtensionManager;

// The browser controller, which the web view host owns; null until the browser made it.
class PageHost {
 public:
  virtual BrowserController* Controller() = 0;

 protected:
  ~PageHost() = default;
};

// Folders named by the folder tokens that are not the system's known folders; the first two
// end in '/'.
struct PageFolders {
  std::string appFolder;
  std::string contentFolder;
  std::string userDataFolder;
};

// The thirteen folders offered to the page, in the order of the handles it receives.
inline constexpr std::array<const char*, 13> kFolderTokens = {"<app>",
                                                              "<web-resource>",
                                                              "<current-app-data>",
                                                              "<local-app-data>",
                                                              "<roaming-app-data>",
                                                              "<desktop>",
                                                              "<documents>",
                                                              "<downloads>",
                                                              "<pictures>",
                                                              "<profile>",
                                                              "<saved-games>",
                                                              "<screenshots>",
                                                              "<videos>"};

class PageBridge {
 public:
  // `extensions` may be null. `origin` is what a message's source must lie under. `files` does
  // the work of the page API's directory handles.
  PageBridge(PageHost& host, PageOutbox& outbox, WindowCommands& window, SystemServices& system,
             ExtensionManager* extensions, PageFolders folders, std::string origin,
             ConfinedFolders& files);

  // Drops messages from elsewhere and messages that are not strings.
  void OnWebMessageReceived(const WebMessage& message);
  // A text that is not JSON, or of an unknown type, is dropped (a note in the debug log); what
  // fails while a command is carried out is thrown on to the caller.
  void HandleWebMessage(const std::string& text);
  void SendInitResponse();
  void SendDirectoryHandles();
  void OnFolderRequest(PageFolderRequest request, FolderReply reply) {
    folderRequests_.OnRequest(std::move(request), std::move(reply));
  }
  // Tells the page the window was maximised or minimised; other size types post nothing.
  void PostWindowState(SizeType type);

 private:
  void FocusWindow();
  std::string FolderPath(std::size_t index);

  PageHost& host_;
  PageOutbox& outbox_;
  WindowCommands& window_;
  SystemServices& system_;
  ExtensionManager* extensions_;
  PageFolders folders_;
  std::string origin_;
  FolderRequests folderRequests_;
  ThreadAffinity uiThread_;
};

}  // namespace arbora
