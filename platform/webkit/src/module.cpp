// The browser module's one export.
#include "arbora/gtk/browser_module.h"
#include "webkit_runtime.h"

extern "C" __attribute__((visibility("default"))) arbora::BrowserRuntime*
ArboraCreateBrowserRuntime() {
  try {
    return new arbora::WebKitRuntime();
  } catch (...) {
    return nullptr;
  }
}
