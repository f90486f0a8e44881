// The page's fetch() of app files answered inside the web process, by the content server's own
// rules, so that large files do not cross WebKit's per-piece IPC of custom schemes.
#pragma once

#include <jsc/jsc.h>

#include <memory>

#include "arbora/content/app_content.h"

namespace arbora {

// Replaces window.fetch of a frame of the app origin; requests it cannot answer exactly go to
// the engine's own fetch.
void InstallDirectFetch(JSCContext* context, std::shared_ptr<const AppContent> content);

}  // namespace arbora
