// Where the page may go: WebKit's navigation and response decisions turned into the portable
// handlers' questions, and the readable page that replaces a missing start page.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include "arbora/platform/browser.h"
#include "served_uris.h"

namespace arbora {

class NavigationPolicy {
 public:
  explicit NavigationPolicy(const ServedUris& served) : served_(served) {}

  void SetNavigationStarting(NavigationStartingHandler handler) {
    navigationStarting_ = std::move(handler);
  }
  void SetNewWindowRequested(NewWindowRequestedHandler handler) {
    newWindowRequested_ = std::move(handler);
  }

  // The view's "decide-policy", "load-failed" and "create" signals.
  gboolean Decide(WebKitWebView* view, WebKitPolicyDecision* decision,
                  WebKitPolicyDecisionType type);
  gboolean OnLoadFailed(const gchar* failingUri, GError* error);
  void OnCreate(WebKitNavigationAction* action);

 private:
  gboolean DecideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision);
  bool IsViewable(const std::string& uri) const;
  void RememberGesture(const std::string& uri, bool gesture);
  bool TakeGesture(const std::string& uri);

  static constexpr std::size_t kRememberedGestures = 16;
  const ServedUris& served_;
  std::deque<std::pair<std::string, bool>> gestures_;
  NavigationStartingHandler navigationStarting_;
  NewWindowRequestedHandler newWindowRequested_;
};

}  // namespace arbora
