// The native function behind the page API's directory and file handles: it carries one request,
// with the URI of the frame it belongs to, to the host and calls back with the answer.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "page_script.h"

namespace arbora {

// Makes the function that turns a root index and folder name into a directory handle; null when
// the handles' script fails.
JsValue NewRootHandleMaker(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace arbora
