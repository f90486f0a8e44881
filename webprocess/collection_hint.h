// Bodies a page held for a while have moved to the collector's old generation, and only a full
// collection frees them; a quiet page starts none. So once the page has been handed much and
// then goes quiet, the engine is told that memory may have been abandoned, which brings its next
// full collection forward (it neither blocks nor collects on the spot).
// Thread: the page's thread.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace arbora {

// Notes `bytes` handed to a page of `frame`'s process.
void NoteBytesHanded(WebKitFrame* frame, std::uint64_t bytes);

}  // namespace arbora
