// The browser module's one export.
#include "arbora/common/error_boundary.h"
#include "arbora/gtk/browser_module.h"
#include "webkit_runtime.h"

// C linkage keeps the symbol unmangled, so it can be looked up by this name; null comes back if
// the constructor throws.
extern "C" __attribute__((visibility("default"))) arbora::BrowserRuntime*
ArboraCreateBrowserRuntime() {
  return arbora::GuardEdge<arbora::BrowserRuntime*>("browser module", nullptr,
                                                    [] { return new arbora::WebKitRuntime(); });
}
