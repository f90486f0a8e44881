// The security origin of a frame's document, which is what decides whether the frame speaks for
// the app: a sandboxed frame of an app page has an app address but an opaque origin.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>

namespace arbora {

// The origin as the document's own `self.origin` serialises it ("null" when opaque, "" when it
// cannot be read), read in a script world of the extension's own that the page cannot reach.
std::string FrameOrigin(WebKitFrame* frame);

// The address of the document the frame shows. Not webkit_frame_get_uri: once a navigation
// away has started (and even when it was cancelled) that reports the address never shown.
std::string FrameDocumentUrl(WebKitFrame* frame);

// True when `origin`, as FrameOrigin gives it, is the origin of the URI prefix `appOrigin`
// ("arbora://app" for "arbora://app/").
bool IsOriginOf(const std::string& origin, const char* appOrigin);

}  // namespace arbora
