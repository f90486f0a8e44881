// The browser controller and its web view over one WebKitWebView inside the main window.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/platform/browser.h"

namespace arbora {

// What the environment hands every view it makes.
class SchemeRegistry {
 public:
  virtual ~SchemeRegistry() = default;
  // Registers the scheme of a URI prefix with the web context, once.
  virtual void RegisterSchemeOf(const std::string& uriPrefix) = 0;
};

class WebKitViewHost;

class WebKitController final : public BrowserController {
 public:
  WebKitController(WebKitWebContext* context, SchemeRegistry& schemes, GtkWindow* parent,
                   const Rgba& background, const BrowserFeatures& features);
  ~WebKitController() override;

  WebView* View() override;
  // The view fills the main window, which GTK keeps in step once the window is shown.
  void SetBounds(const Rect& bounds) override;
  void SetVisible(bool visible) override;
  void Focus() override;

  // The view's scheme handler: every request of a registered scheme comes here.
  static void HandleSchemeRequest(WebKitURISchemeRequest* request, gpointer unused);

 private:
  std::unique_ptr<WebKitViewHost> view_;
};

}  // namespace arbora
