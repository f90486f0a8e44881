#include "navigation_policy.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "arbora/gtk/gobject_ptr.h"
#include "guarded.h"

namespace arbora {
namespace {

std::string UriOfAction(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
  return uri == nullptr ? std::string() : std::string(uri);
}

std::string SchemeOf(const std::string& uri) {
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  return scheme == nullptr ? std::string() : std::string(scheme);
}

// What the player sees instead of a start page the app's files do not hold.
std::string ErrorPage(const std::string& uri, guint status) {
  const GCharPtr escaped(g_markup_escape_text(uri.c_str(), -1));
  const std::string title = status == 404 ? "File not found" : "Error " + std::to_string(status);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"margin:0;padding:2em;min-height:100vh;box-sizing:"
         "border-box;background:#fff;color:#111;font:16px/1.5 sans-serif\"><h1 style=\"font-"
         "size:1.4em\">" +
         title + "</h1><p>" + escaped.get() + "</p></body></html>";
}

}  // namespace

// WebKit asks for every frame's navigations but names the frame only with the response: a
// frame navigates freely, and the top-level document is decided when its response, or its
// failure, arrives. Schemes no frame can show are decided at once.
gboolean NavigationPolicy::Decide(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return DecideResponse(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = UriOfAction(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    Guarded("new window request", newWindowRequested_, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!navigationStarting_) return FALSE;
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (IsViewable(uri)) {
    RememberGesture(uri, gesture);
    return FALSE;
  }
  Guarded("navigation", navigationStarting_, NavigationRequest{uri, gesture});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean NavigationPolicy::DecideResponse(WebKitWebView* view,
                                          WebKitResponsePolicyDecision* decision) {
  if (!navigationStarting_ ||
      !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return FALSE;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const gchar* requested = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
  const std::string uri = requested == nullptr ? std::string() : std::string(requested);
  if (Guarded("navigation", navigationStarting_, NavigationRequest{uri, TakeGesture(uri)})) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const guint status = response == nullptr ? 0 : webkit_uri_response_get_status_code(response);
  if (status < 400 || !served_.Contains(uri)) return FALSE;
  // A plain-text error on the app's own background colour may be unreadable.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  webkit_web_view_load_alternate_html(view, ErrorPage(uri, status).c_str(), uri.c_str(), nullptr);
  return TRUE;
}

// A top-level page away from the origin that could not even be reached is decided as if it
// had answered, and no error page replaces the app.
gboolean NavigationPolicy::OnLoadFailed(const gchar* failingUri, GError* error) {
  if (!navigationStarting_ || failingUri == nullptr ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  const std::string uri = failingUri;
  return Guarded("navigation", navigationStarting_, NavigationRequest{uri, TakeGesture(uri)})
             ? TRUE
             : FALSE;
}

void NavigationPolicy::OnCreate(WebKitNavigationAction* action) {
  Guarded("new window request", newWindowRequested_, UriOfAction(action));
}

bool NavigationPolicy::IsViewable(const std::string& uri) const {
  static const std::set<std::string> kViewable{"http", "https", "data", "blob", "about", "file"};
  return kViewable.contains(SchemeOf(uri)) || served_.Contains(uri);
}

// A gesture is remembered from a navigation's start to its response, briefly.
void NavigationPolicy::RememberGesture(const std::string& uri, bool gesture) {
  gestures_.emplace_back(uri, gesture);
  if (gestures_.size() > kRememberedGestures) gestures_.pop_front();
}

bool NavigationPolicy::TakeGesture(const std::string& uri) {
  const auto found = std::find_if(gestures_.rbegin(), gestures_.rend(),
                                  [&uri](const auto& entry) { return entry.first == uri; });
  if (found == gestures_.rend()) return false;
  const bool gesture = found->second;
  gestures_.erase(std::next(found).base());
  return gesture;
}

}  // namespace arbora
