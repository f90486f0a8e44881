// The directory handles of the page API. WebKit cannot make a file-system handle for a native
// folder, so the page API makes its own handle objects and the host does their file work: these
// classes carry the folders to the page and the page's requests to the host.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/platform/browser.h"

namespace arbora {

// A folder the page receives a handle for; the page sees its name only.
class PageFolderHandle final : public DirectoryHandle {
 public:
  explicit PageFolderHandle(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class PageFolderHandles final : public DirectoryHandleFactory {
 public:
  std::shared_ptr<DirectoryHandle> CreateWebFileSystemDirectoryHandle(const std::string& path,
                                                                      bool readWrite) override;
};

class PageFolderChannel final : public HandleMessaging, public WebViewFolders {
 public:
  // The view may be made after the channel.
  explicit PageFolderChannel(const GObjectPtr<WebKitWebView>& view) : view_(view) {}

  void PostWebMessageAsJsonWithAdditionalObjects(
      const std::string& json,
      const std::vector<std::shared_ptr<DirectoryHandle>>& objects) override;
  void AddFolderRequestReceived(
      std::function<void(PageFolderRequest, FolderReply)> handler) override;

  // True when the message was a folder request; its answer follows later.
  bool OnUserMessage(WebKitUserMessage* message);

 private:
  const GObjectPtr<WebKitWebView>& view_;
  std::function<void(PageFolderRequest, FolderReply)> handler_;
};

}  // namespace arbora
