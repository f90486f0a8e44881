// The host side of the page API's own directory handles: checks who asks, and does the file work
// on a worker thread so that the UI thread never waits for the disk.
// Thread: UI thread; answers are given from the worker thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arbora/folders/folder_service.h"
#include "arbora/folders/serial_worker.h"
#include "arbora/platform/browser.h"
#include "arbora/platform/confined_folders.h"

namespace arbora {

class FolderRequests {
 public:
  // Removes, first thing on the worker, the swap files earlier runs left behind.
  FolderRequests(ConfinedFolders& files, std::string origin);

  // The folder behind each root index the page was given, empty where it got none. Streams the
  // previous document left open are ended.
  void SetRoots(std::vector<std::string> roots);
  // Only the main frame of the origin reaches the files; any other sender is refused.
  void OnRequest(PageFolderRequest request, FolderReply reply);

 private:
  std::string origin_;
  std::shared_ptr<const std::vector<std::string>> roots_;
  FolderService service_;
  // Last: destroyed first, so no task outlives the service.
  SerialWorker worker_;
};

}  // namespace arbora
