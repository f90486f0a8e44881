// The keys a browser handles for its user, as a game host wants them: reload and zoom only
// where they are enabled, and F12 reported for the developer tools.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

namespace arbora {

class BrowserKeys {
 public:
  explicit BrowserKeys(WebKitWebView* view) : view_(view) {}

  void OnDevToolsKey(std::function<void()> handler) { devToolsKey_ = std::move(handler); }
  void SetShortcutsEnabled(bool enabled) { shortcutsEnabled_ = enabled; }
  void SetZoomControlEnabled(bool enabled) { zoomControlEnabled_ = enabled; }

  // The view's key press and release, and its scroll events.
  gboolean OnKey(GtkWidget* widget, GdkEventKey* event);
  gboolean OnScroll(GdkEventScroll* event);

 private:
  bool HandleShortcut(guint keyval, guint state);
  void Zoom(double factor);

  WebKitWebView* view_;
  std::function<void()> devToolsKey_;
  bool shortcutsEnabled_ = true;
  bool zoomControlEnabled_ = true;
};

}  // namespace arbora
