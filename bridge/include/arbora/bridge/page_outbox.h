// The one way out to the page: the page bridge's messages, the plug-ins' messages held back
// until the page's handshake, and the folder tokens of the handshake.
// Thread: UI thread only (checked).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "arbora/common/thread_affinity.h"
#include "arbora/extensions/page_port.h"
#include "arbora/platform/browser.h"

namespace arbora {

class PageOutbox final : public PagePort {
 public:
  // The page's web view, once the browser has made it; null when it is gone. Nothing is posted
  // without one.
  void Connect(WebView* view) {
    uiThread_.Check();
    view_ = view;
  }
  bool Connected() const { return view_ != nullptr; }

  // At once, whether or not the page has shaken hands.
  void Post(const std::string& json);
  // The same with a directory handle per folder; an empty path is an empty slot.
  void Post(const std::string& json, const std::vector<std::string>& folders);
  // The page's handshake: the held-back texts go out, oldest first, and later ones at once.
  void Open();

  // Kept from one handshake to the next: a token is only ever overwritten.
  void SetFolderToken(const std::string& token, const std::string& path) {
    uiThread_.Check();
    folderTokens_[token] = path;
  }
  const std::map<std::string, std::string>& FolderTokens() const { return folderTokens_; }

  void PostFromPlugin(const std::string& json) override;
  const std::string* FolderPath(const std::string& token) const override;

 private:
  ThreadAffinity uiThread_;
  WebView* view_ = nullptr;
  bool open_ = false;
  std::vector<std::string> heldBack_;
  std::map<std::string, std::string> folderTokens_;
};

}  // namespace arbora
