// The host's side of the extension binding: loads Trellis from the executable's folder,
// relays the window handle, page messages and shutdown, and implements IWrapperApp.
// Thread: UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arbora/common/thread_affinity.h"
#include "arbora/extensions/wrapper_app.h"
#include "arbora/platform/library.h"

namespace arbora {

// What the manager needs of the web view host.
class WebViewLink {
 public:
  virtual void PostJson(const std::string& json) = 0;
  virtual const std::map<std::string, std::string>& FolderTokens() const = 0;

 protected:
  ~WebViewLink() = default;
};

class ExtensionManager final : public IWrapperApp {
 public:
  ExtensionManager(LibraryLoader& libraries, std::string appFolder, std::string contentFolder,
                   std::string userDataFolder, std::string packageJson);
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;
  ~ExtensionManager();

  // Loads Trellis and, when all four exports exist, calls Init and records the ids.
  void Load();
  bool IsBound() const;
  // The following relay to Trellis only when it is bound.
  void OnMainWindowCreated(NativeWindowHandle window);
  void OnExtensionMessage(const std::string& messageJson);
  // Calls Trellis's Release (when bound), then unloads the library.
  void Release();

  void SetWebView(WebViewLink* webView) { webView_ = webView; }
  const std::vector<std::string>& RegisteredComponentIds() const { return registeredComponentIds_; }
  bool PageReady() const { return pageReady_; }
  // The handshake: hands over the queued texts, oldest first, and switches to direct posting.
  std::vector<std::string> TakePendingMessagesAndSetReady();

  void PostJsonToPage(const char* json) override;
  const char* GetDirectoryPath(const char* name) override;
  const char* GetPackageJson() override;

 private:
  LibraryLoader& libraries_;
  std::unique_ptr<SharedLibrary> module_;
  TrellisInit init_ = nullptr;
  TrellisRelease release_ = nullptr;
  TrellisOnMainWindowCreated onMainWindowCreated_ = nullptr;
  TrellisOnExtensionMessage onExtensionMessage_ = nullptr;
  std::string appFolder_;
  std::string contentFolder_;
  std::string userDataFolder_;
  std::string packageJson_;
  WebViewLink* webView_ = nullptr;
  std::vector<std::string> registeredComponentIds_;
  bool pageReady_ = false;
  std::vector<std::string> pendingMessages_;
  ThreadAffinity uiThread_;
};

}  // namespace arbora
