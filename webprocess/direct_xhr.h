// The page's XMLHttpRequest of app files answered inside the web process, from the same answers
// as the direct fetch, so that large files do not cross WebKit's per-piece IPC of custom schemes.
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace arbora {

// Replaces XMLHttpRequest in a frame of the app origin. `answer` is the direct fetch's native
// answer(url, range); requests it cannot answer exactly are sent by the engine's own object.
void InstallDirectXhr(JSCContext* context, JSCValue* answer, const std::string& origin);

}  // namespace arbora
