// One request of the app scheme: read on the UI thread, answered by the handler on a worker,
// finished on the UI thread again.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "arbora/platform/web_resource.h"
#include "scheme_workers.h"
#include "served_uris.h"

namespace arbora {

// Finishes a request that no handler takes.
void FinishUnhandled(WebKitURISchemeRequest* request);

// Hands a request under a served prefix to the handler on one of `workers`, opens its body
// there, and finishes it on the thread of the default main context (WebKit's); any other
// request is finished unhandled at once. The request is kept until then, so a page that went
// meanwhile is answered harmlessly; one still queued when `workers` goes is finished with an
// error. Called on the UI thread; `handler` must bear being called on several workers at once.
void AnswerSchemeRequest(WebKitURISchemeRequest* request, const ServedUris& served,
                         const std::function<void(WebResourceRequest&)>& handler,
                         SchemeWorkers& workers);

}  // namespace arbora
