/*
 * Sends texts to the connected view and queues plug-in texts until Open.
 */
#include "arbora/bridge/page_outbox.h"

#include <utility>

namespace arbora {

void PageOutbox::Post(const std::string& json) {
  uiThread_.Check();
  if (view_ != nullptr) view_->PostToPage(json);
}

void PageOutbox::Post(const std::string& json, const std::vector<std::string>& folders) {
  uiThread_.Check();
  if (view_ != nullptr) view_->PostToPage(json, folders);
}

void PageOutbox::Open() {
  uiThread_.Check();
  open_ = true;
  // The list is emptied before the first post, so a view must be connected by now: Post drops
  // texts without one.
  for (const std::string& json : std::exchange(heldBack_, {})) Post(json);
}

void PageOutbox::PostFromPlugin(const std::string& json) {
  uiThread_.Check();
  if (open_) {
    Post(json);
  } else {
    heldBack_.push_back(json);
  }
}

const std::string* PageOutbox::FolderPath(const std::string& token) const {
  const auto it = folderTokens_.find(token);
  // Points into the map: adding other tokens leaves it valid, but a new path for this token
  // changes the text behind it.
  return it == folderTokens_.end() ? nullptr : &it->second;
}

}  // namespace arbora
