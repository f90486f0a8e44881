// The directory handles of the page API. WebKit cannot make a file-system handle for a native
// folder, so the page API makes its own handle objects and the host does their file work: this
// channel carries the folders to the page and the page's requests to the host.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/platform/browser.h"

namespace arbora {

class PageFolderChannel final {
 public:
  // The view may be made after the channel.
  explicit PageFolderChannel(const GObjectPtr<WebKitWebView>& view) : view_(view) {}

  // The page sees the last name of each folder; an empty path is an empty slot.
  void Post(const std::string& json, const std::vector<std::string>& folders);
  void OnFolderRequest(FolderRequestHandler handler) { handler_ = std::move(handler); }

  // True when the message was a folder request; its answer follows later.
  bool OnUserMessage(WebKitUserMessage* message);

 private:
  const GObjectPtr<WebKitWebView>& view_;
  FolderRequestHandler handler_;
};

}  // namespace arbora
