// The page's fetch() of app files answered inside the web process, by the content server's own
// rules, so that large files do not cross WebKit's per-piece IPC of custom schemes.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "arbora/content/app_content.h"
#include "collection_hint.h"
#include "page_script.h"

namespace arbora {

// answer(url, range or null), for the web process's own scripts: null when the request is not
// the content server's to answer exactly, else {status, statusText, headers: [[name, value]],
// size, read(offset, count), readInto(target, at, offset, count), whole()}. read and whole
// return a new Uint8Array the page owns outright (transferable, detachable), readInto copies into
// the caller's Uint8Array and says how many bytes; each gives null when the bytes cannot be had
// whole (the file is gone, replaced or shorter than answered); nothing stays open between calls.
// Empty when the script fails. `page` is the page the function's frame belongs to; `hint`, which
// outlives every frame, hears of the bytes handed out.
JsValue NewAnswerFunction(JSCContext* context, std::shared_ptr<const AppContent> content,
                          WebKitWebPage* page, CollectionHint& hint);

// Replaces window.fetch of a frame of the app origin; requests it cannot answer exactly go to
// the engine's own fetch.
void InstallDirectFetch(JSCContext* context, std::shared_ptr<const AppContent> content,
                        WebKitWebPage* page, CollectionHint& hint);

}  // namespace arbora
