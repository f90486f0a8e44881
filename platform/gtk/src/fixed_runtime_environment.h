// A fixed runtime's environment: what makes the WebKitGTK copied into an app's webview2/ folder
// load its own processes, plug-ins and modules and never the system's.
#pragma once

#include <string>

namespace arbora {

// Set up before the browser module in `runtimeFolder` (absolute, ending in '/') is loaded, and
// so before any GStreamer, web or network process starts: they read it then. The working
// folder becomes `appFolder`, which the engine's rewritten process paths are relative to. Does
// nothing for a folder that holds only the browser module (that module uses the system's
// WebKitGTK).
void PrepareFixedRuntime(const std::string& appFolder, const std::string& runtimeFolder);

}  // namespace arbora
