/*
 * Refuses folder requests that don't come from the main frame under the app's origin, and posts
 * the others to the worker, which also does the clean-up at start. Each request carries the roots
 * that were current when it arrived, so a later SetRoots does not change them.
 */
#include "arbora/bridge/folder_requests.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "arbora/bridge/url_origin.h"

namespace arbora {

FolderRequests::FolderRequests(ConfinedFolders& files, std::string origin)
    : origin_(std::move(origin)),
      roots_(std::make_shared<const std::vector<std::string>>()),
      service_(files) {
  worker_.Post([&files] { files.RemoveAbandonedStaging(); });
}

void FolderRequests::SetRoots(std::vector<std::string> roots) {
  // A new list replaces the old one rather than altering it, because requests still queued share
  // the old one.
  roots_ = std::make_shared<const std::vector<std::string>>(std::move(roots));
  worker_.Post([this] { service_.ForgetWriters(); });
}

void FolderRequests::OnRequest(PageFolderRequest request, FolderReply reply) {
  if (!request.mainFrame || !IsUnderOrigin(request.sourceUri, origin_)) {
    const nlohmann::json refusal = {
        {"error",
         {{"message", "Only the app's own page reaches its folders."}, {"name", "SecurityError"}}}};
    reply(refusal.dump(), nullptr);
    return;
  }
  worker_.Post([this, roots = roots_, request = std::move(request), reply = std::move(reply)] {
    FolderAnswer answer = service_.Handle(*roots, request.text);
    reply(std::move(answer.text), std::move(answer.file));
  });
}

}  // namespace arbora
