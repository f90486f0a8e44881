// What the web process keeps between callbacks: made once when WebKit starts the extension and
// kept by the extension object for the life of the process; each callback is handed it.
#pragma once

#include <memory>

#include "arbora/content/app_content.h"
#include "collection_hint.h"
#include "image_requests.h"
#include "storage_guard.h"

namespace arbora {

struct WebProcessState {
  double pageZoom = 1.0;
  // Set when the page's fetch() of app files is answered here.
  std::shared_ptr<const AppContent> directFetchContent;
  // Set when the engine's image loads of app files are answered here.
  std::unique_ptr<ImageRequests> images;
  StorageGuard storage;
  CollectionHint collectionHint;
};

}  // namespace arbora
