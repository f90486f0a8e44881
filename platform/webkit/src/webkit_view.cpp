#include "webkit_view.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <utility>

#include "heap_trim.h"
#include "page_channel.h"
#include "page_folders.h"
#include "scheme_request.h"
#include "virtual_keys.h"

namespace arbora {
namespace {

constexpr const char* kHostKey = "arbora-view-host";
constexpr double kZoomStep = 1.1;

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

// Runs a handler of the portable code; nothing it throws may cross the GLib callback.
template <typename Function, typename... Args>
auto Guarded(const Function& handler, Args&&... args) {
  using Result = decltype(handler(std::forward<Args>(args)...));
  try {
    if (handler) return handler(std::forward<Args>(args)...);
  } catch (...) {
    // The page's request is answered as if no handler had acted.
  }
  return Result();
}

}  // namespace

class WebKitViewHost final : public WebView,
                             public WebView2,
                             public BrowserSettings,
                             public BrowserSettings3 {
 public:
  WebKitViewHost(WebKitWebContext* context, SchemeRegistry& schemes, GtkWindow* parent,
                 const Rgba& background, const BrowserFeatures& features)
      : schemes_(schemes) {
    // Games start their music without a click, as they may in other browser controls.
    GObjectPtr<WebKitWebsitePolicies> policies =
        GObjectPtr<WebKitWebsitePolicies>::Adopt(webkit_website_policies_new_with_policies(
            "autoplay",
            features.autoplayWithoutGesture ? WEBKIT_AUTOPLAY_ALLOW
                                            : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
            nullptr));
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "website-policies", policies.get(), nullptr));
    view_ = GObjectPtr<WebKitWebView>::Adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    const GdkRGBA color{background.red / 255.0, background.green / 255.0, background.blue / 255.0,
                        background.alpha / 255.0};
    webkit_web_view_set_background_color(view_.get(), &color);
    ApplyFeatures(webkit_web_view_get_settings(view_.get()), features);
    if (features.muted) webkit_web_view_set_is_muted(view_.get(), TRUE);
    g_object_set_data(G_OBJECT(view_.get()), kHostKey, this);
    Connect("decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect("load-failed", G_CALLBACK(OnLoadFailed));
    Connect("create", G_CALLBACK(OnCreate));
    Connect("permission-request", G_CALLBACK(OnPermissionRequest));
    Connect("enter-fullscreen", G_CALLBACK(OnEnterFullscreen));
    Connect("leave-fullscreen", G_CALLBACK(OnLeaveFullscreen));
    Connect("close", G_CALLBACK(OnClose));
    Connect("notify::title", G_CALLBACK(OnTitle));
    Connect("user-message-received", G_CALLBACK(OnUserMessage));
    Connect("context-menu", G_CALLBACK(OnContextMenu));
    Connect("script-dialog", G_CALLBACK(OnScriptDialog));
    Connect("key-press-event", G_CALLBACK(OnKey));
    Connect("key-release-event", G_CALLBACK(OnKey));
    Connect("scroll-event", G_CALLBACK(OnScroll));
    gtk_container_add(GTK_CONTAINER(parent), widget);
    gtk_widget_show(widget);
  }

  ~WebKitViewHost() override {
    connections_.clear();
    g_object_set_data(G_OBJECT(view_.get()), kHostKey, nullptr);
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
  }

  WebKitWebView* View() const { return view_.get(); }

  void SetAcceleratorHandler(std::function<void(std::uint32_t)> handler) {
    acceleratorKeyPressed_ = std::move(handler);
  }

  void OnSchemeRequest(WebKitURISchemeRequest* request) {
    TrimHeapWhenQuiet();
    SchemeRequest wrapped(request);
    const std::string uri = wrapped.Uri();
    if (!IsServedHere(uri) || !webResourceRequested_) {
      FinishUnhandled(request);
      return;
    }
    Guarded(webResourceRequested_, wrapped);
    wrapped.Finish();
  }

  // WebView
  BrowserSettings& Settings() override { return *this; }
  void Navigate(const std::string& uri) override {
    webkit_web_view_load_uri(view_.get(), uri.c_str());
  }
  void AddWebResourceRequestedFilter(const std::string& uriPattern) override {
    schemes_.RegisterSchemeOf(uriPattern);
    filterPrefixes_.push_back(
        uriPattern.ends_with('*') ? uriPattern.substr(0, uriPattern.size() - 1) : uriPattern);
  }
  void AddWebResourceRequested(std::function<void(WebResourceRequest&)> handler) override {
    webResourceRequested_ = std::move(handler);
  }
  void AddNavigationStarting(NavigationStartingHandler handler) override {
    navigationStarting_ = std::move(handler);
  }
  void AddPermissionRequested(PermissionRequestedHandler handler) override {
    permissionRequested_ = std::move(handler);
  }
  void AddContainsFullScreenElementChanged(std::function<void()> handler) override {
    fullScreenElementChanged_ = std::move(handler);
  }
  void AddWindowCloseRequested(std::function<void()> handler) override {
    windowCloseRequested_ = std::move(handler);
  }
  void AddNewWindowRequested(NewWindowRequestedHandler handler) override {
    newWindowRequested_ = std::move(handler);
  }
  void AddWebMessageReceived(std::function<void(const WebMessage&)> handler) override {
    webMessageReceived_ = std::move(handler);
  }
  void AddDocumentTitleChanged(std::function<void()> handler) override {
    documentTitleChanged_ = std::move(handler);
  }
  bool ContainsFullScreenElement() override { return containsFullScreenElement_; }
  std::string DocumentTitle() override {
    const gchar* title = webkit_web_view_get_title(view_.get());
    return title == nullptr ? std::string() : std::string(title);
  }
  void OpenDevToolsWindow() override {
    if (devToolsEnabled_) webkit_web_inspector_show(webkit_web_view_get_inspector(view_.get()));
  }
  void PostWebMessageAsJson(const std::string& json) override {
    if (!webMessagesEnabled_) return;
    WebKitUserMessage* message =
        webkit_user_message_new(page_channel::kPostJson, g_variant_new("(s)", json.c_str()));
    webkit_web_view_send_message_to_page(view_.get(), message, nullptr, nullptr, nullptr);
  }
  WebView2* AsWebView2() override { return this; }
  WebView23* AsWebView23() override { return &folders_; }
  WebViewFolders* AsWebViewFolders() override { return &folders_; }

  // WebView2
  void AddDOMContentLoaded(std::function<void()> handler) override {
    domContentLoaded_ = std::move(handler);
  }

  // BrowserSettings
  void PutIsScriptEnabled(bool enabled) override {
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view_.get()), enabled);
  }
  // No host objects exist on this platform.
  void PutAreHostObjectsAllowed(bool) override {}
  void PutAreDefaultScriptDialogsEnabled(bool enabled) override { scriptDialogsEnabled_ = enabled; }
  void PutIsWebMessageEnabled(bool enabled) override { webMessagesEnabled_ = enabled; }
  void PutIsZoomControlEnabled(bool enabled) override { zoomControlEnabled_ = enabled; }
  void PutAreDefaultContextMenusEnabled(bool enabled) override { contextMenusEnabled_ = enabled; }
  void PutAreDevToolsEnabled(bool enabled) override {
    devToolsEnabled_ = enabled;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), enabled);
  }
  BrowserSettings3* AsSettings3() override { return this; }

  // BrowserSettings3
  void PutAreBrowserAcceleratorKeysEnabled(bool enabled) override {
    browserAcceleratorKeysEnabled_ = enabled;
  }

 private:
  void Connect(const char* signal, GCallback callback) {
    const gulong id = g_signal_connect(view_.get(), signal, callback, this);
    connections_.push_back(std::make_unique<SignalConnection>(view_.get(), id));
  }

  static WebKitViewHost* Self(gpointer data) { return static_cast<WebKitViewHost*>(data); }

  // Storage that games use is off in WebKitGTK's defaults.
  static void ApplyFeatures(WebKitSettings* settings, const BrowserFeatures& features) {
    static const std::set<std::string_view> kStorage{
        "StorageAPI", "StorageAPIEstimate", "FileSystem", "FileSystemWritableStream",
        "AccessHandle"};
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(all, i);
      if (kStorage.contains(webkit_feature_get_identifier(feature))) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(all);
    if (!features.hardwareAcceleration) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  }

  // WebKit asks for every frame's navigations but names the frame only with the response: a
  // frame navigates freely, and the top-level document is decided when its response, or its
  // failure, arrives. Schemes no frame can show are decided at once.
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    WebKitViewHost* self = Self(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return self->DecideResponse(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = UriOfAction(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      Guarded(self->newWindowRequested_, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!self->navigationStarting_) return FALSE;
    const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    if (self->IsViewable(uri)) {
      self->RememberGesture(uri, gesture);
      return FALSE;
    }
    Guarded(self->navigationStarting_, NavigationRequest{uri, gesture});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  gboolean DecideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
    if (!navigationStarting_ || !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
      return FALSE;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const gchar* requested = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
    const std::string uri = requested == nullptr ? std::string() : std::string(requested);
    if (Guarded(navigationStarting_, NavigationRequest{uri, TakeGesture(uri)})) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const guint status = response == nullptr ? 0 : webkit_uri_response_get_status_code(response);
    if (status < 400 || !IsServedHere(uri)) return FALSE;
    // A plain-text error on the app's own background colour may be unreadable.
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    webkit_web_view_load_alternate_html(view, ErrorPage(uri, status).c_str(), uri.c_str(),
                                        nullptr);
    return TRUE;
  }

  // A top-level page away from the origin that could not even be reached is decided as if it
  // had answered, and no error page replaces the app.
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error,
                               gpointer data) {
    WebKitViewHost* self = Self(data);
    if (!self->navigationStarting_ || failingUri == nullptr ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      return FALSE;
    }
    const std::string uri = failingUri;
    return Guarded(self->navigationStarting_, NavigationRequest{uri, self->TakeGesture(uri)})
               ? TRUE
               : FALSE;
  }

  bool IsServedHere(const std::string& uri) const {
    return std::any_of(filterPrefixes_.begin(), filterPrefixes_.end(),
                       [&uri](const std::string& prefix) { return uri.starts_with(prefix); });
  }

  bool IsViewable(const std::string& uri) const {
    static const std::set<std::string> kViewable{"http", "https", "data", "blob", "about", "file"};
    const std::string scheme = SchemeOf(uri);
    return kViewable.contains(scheme) || IsServedHere(uri);
  }

  // A gesture is remembered from a navigation's start to its response, briefly.
  void RememberGesture(const std::string& uri, bool gesture) {
    gestures_.emplace_back(uri, gesture);
    if (gestures_.size() > kRememberedGestures) gestures_.pop_front();
  }

  bool TakeGesture(const std::string& uri) {
    const auto found = std::find_if(gestures_.rbegin(), gestures_.rend(),
                                    [&uri](const auto& entry) { return entry.first == uri; });
    if (found == gestures_.rend()) return false;
    const bool gesture = found->second;
    gestures_.erase(std::next(found).base());
    return gesture;
  }

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    Guarded(Self(data)->newWindowRequested_, UriOfAction(action));
    return nullptr;
  }

  // WebKit names no requesting frame, so the requesting URI is that of the main frame's
  // document: a frame can ask only where the page's permissions policy lets it.
  static gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                      gpointer data) {
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!Guarded(Self(data)->permissionRequested_, std::string(uri == nullptr ? "" : uri))) {
      return FALSE;
    }
    webkit_permission_request_allow(request);
    return TRUE;
  }

  // The portable code fullscreens the window itself, so WebKit's own toplevel fullscreen is
  // stopped; the element still fills the view.
  static gboolean OnEnterFullscreen(WebKitWebView*, gpointer data) {
    Self(data)->SetFullScreenElement(true);
    return TRUE;
  }
  static gboolean OnLeaveFullscreen(WebKitWebView*, gpointer data) {
    Self(data)->SetFullScreenElement(false);
    return TRUE;
  }
  void SetFullScreenElement(bool contains) {
    containsFullScreenElement_ = contains;
    Guarded(fullScreenElementChanged_);
  }

  static void OnClose(WebKitWebView*, gpointer data) { Guarded(Self(data)->windowCloseRequested_); }

  static void OnTitle(GObject*, GParamSpec*, gpointer data) {
    Guarded(Self(data)->documentTitleChanged_);
  }

  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    WebKitViewHost* self = Self(data);
    TrimHeapWhenQuiet();
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == page_channel::kDomContentLoaded) {
      Guarded(self->domContentLoaded_);
      return TRUE;
    }
    if (name == page_channel::kCloseRequest) {
      self->OnCloseRequest(webkit_user_message_get_parameters(message));
      return TRUE;
    }
    if (self->folders_.OnUserMessage(message)) return TRUE;
    if (name != page_channel::kPostMessage) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!self->webMessagesEnabled_ || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sms)"))) {
      return TRUE;
    }
    const gchar* uri = nullptr;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&sm&s)", &uri, &text);
    WebMessage received{uri, text == nullptr ? std::nullopt : std::optional<std::string>(text)};
    Guarded(self->webMessageReceived_, received);
    return TRUE;
  }

  // Only the app's own top-level page closes the window this way.
  void OnCloseRequest(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    const gchar* shown = webkit_web_view_get_uri(view_.get());
    if (shown == nullptr || std::string_view(uri) != shown || !IsServedHere(uri)) return;
    Guarded(windowCloseRequested_);
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer data) {
    return Self(data)->contextMenusEnabled_ ? FALSE : TRUE;
  }

  // Without default dialogs the page's alert, confirm and prompt get their default answers.
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    return Self(data)->scriptDialogsEnabled_ ? FALSE : TRUE;
  }

  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    WebKitViewHost* self = Self(data);
    guint baseKeyval = event->keyval;
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gtk_widget_get_display(widget)),
                                        event->hardware_keycode, static_cast<GdkModifierType>(0),
                                        event->group, &baseKeyval, nullptr, nullptr, nullptr);
    if (const std::uint32_t key = VirtualKeyFromKeyval(baseKeyval); key != 0) {
      Guarded(self->acceleratorKeyPressed_, key);
    }
    if (event->type != GDK_KEY_PRESS) return FALSE;
    return self->HandleBrowserKey(event->keyval, event->state) ? TRUE : FALSE;
  }

  // The keys WebKit leaves to its embedder: reload and zoom, each only when enabled.
  bool HandleBrowserKey(guint keyval, guint state) {
    const bool control = (state & GDK_CONTROL_MASK) != 0;
    if (browserAcceleratorKeysEnabled_) {
      if (keyval == GDK_KEY_F5 || (control && (keyval == GDK_KEY_r || keyval == GDK_KEY_R))) {
        if ((state & GDK_SHIFT_MASK) != 0 || (control && keyval == GDK_KEY_F5)) {
          webkit_web_view_reload_bypass_cache(view_.get());
        } else {
          webkit_web_view_reload(view_.get());
        }
        return true;
      }
    }
    if (zoomControlEnabled_ && control) {
      if (keyval == GDK_KEY_plus || keyval == GDK_KEY_equal || keyval == GDK_KEY_KP_Add) {
        Zoom(kZoomStep);
        return true;
      }
      if (keyval == GDK_KEY_minus || keyval == GDK_KEY_KP_Subtract) {
        Zoom(1.0 / kZoomStep);
        return true;
      }
      if (keyval == GDK_KEY_0 || keyval == GDK_KEY_KP_0) {
        webkit_web_view_set_zoom_level(view_.get(), 1.0);
        return true;
      }
    }
    return false;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    WebKitViewHost* self = Self(data);
    if (!self->zoomControlEnabled_ || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    if (event->direction == GDK_SCROLL_UP) self->Zoom(kZoomStep);
    if (event->direction == GDK_SCROLL_DOWN) self->Zoom(1.0 / kZoomStep);
    return TRUE;
  }

  void Zoom(double factor) {
    webkit_web_view_set_zoom_level(view_.get(),
                                   webkit_web_view_get_zoom_level(view_.get()) * factor);
  }

  SchemeRegistry& schemes_;
  GObjectPtr<WebKitWebView> view_;
  std::vector<std::unique_ptr<SignalConnection>> connections_;
  PageFolderChannel folders_{view_};
  std::vector<std::string> filterPrefixes_;
  static constexpr std::size_t kRememberedGestures = 16;
  std::deque<std::pair<std::string, bool>> gestures_;
  std::function<void(WebResourceRequest&)> webResourceRequested_;
  NavigationStartingHandler navigationStarting_;
  PermissionRequestedHandler permissionRequested_;
  std::function<void()> fullScreenElementChanged_;
  std::function<void()> windowCloseRequested_;
  NewWindowRequestedHandler newWindowRequested_;
  std::function<void(const WebMessage&)> webMessageReceived_;
  std::function<void()> documentTitleChanged_;
  std::function<void()> domContentLoaded_;
  std::function<void(std::uint32_t)> acceleratorKeyPressed_;
  bool containsFullScreenElement_ = false;
  bool scriptDialogsEnabled_ = true;
  bool webMessagesEnabled_ = true;
  bool zoomControlEnabled_ = true;
  bool contextMenusEnabled_ = true;
  bool devToolsEnabled_ = true;
  bool browserAcceleratorKeysEnabled_ = true;
};

WebKitController::WebKitController(WebKitWebContext* context, SchemeRegistry& schemes,
                                   GtkWindow* parent, const Rgba& background,
                                   const BrowserFeatures& features)
    : view_(std::make_unique<WebKitViewHost>(context, schemes, parent, background, features)) {}

WebKitController::~WebKitController() = default;

WebView* WebKitController::CoreWebView2() { return view_.get(); }

// A hidden window allocates nothing, so the page would lay out at 0x0 until it is shown; the
// view is given the window's size from the start, as scripts read it in their first lines.
void WebKitController::PutBounds(const Rect& bounds) {
  GtkWidget* widget = GTK_WIDGET(view_->View());
  if (gtk_widget_get_mapped(widget) || bounds.Width() <= 0 || bounds.Height() <= 0) return;
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  GtkAllocation allocation{0, 0, bounds.Width(), bounds.Height()};
  gtk_widget_size_allocate(widget, &allocation);
}

void WebKitController::PutIsVisible(bool visible) {
  gtk_widget_set_visible(GTK_WIDGET(view_->View()), visible);
}

void WebKitController::MoveFocus() { gtk_widget_grab_focus(GTK_WIDGET(view_->View())); }

void WebKitController::NotifyParentWindowPositionChanged() {}

void WebKitController::AddAcceleratorKeyPressed(std::function<void(std::uint32_t)> handler) {
  view_->SetAcceleratorHandler(std::move(handler));
}

void WebKitController::HandleSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* host = view == nullptr
                   ? nullptr
                   : static_cast<WebKitViewHost*>(g_object_get_data(G_OBJECT(view), kHostKey));
  if (host == nullptr) {
    FinishUnhandled(request);
    return;
  }
  host->OnSchemeRequest(request);
}

}  // namespace arbora
