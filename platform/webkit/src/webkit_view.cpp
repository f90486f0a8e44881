/*
 * Puts one WebKitWebView into a GTK window and drives it through the portable web view, settings
 * and controller interfaces. WebKit's signals reach static callbacks, which get the host back from
 * their user data and hand the event to the navigation policy, the key handling, the folder
 * channel or a handler the app has stored. Scheme requests take another path: the static handler
 * looks up the host in the view's object data, and the host answers with its workers. The
 * controller owns the host, and the host's destructor undoes these links in a set order before the
 * widget leaves its window.
 */
#include "webkit_view.h"

#include <set>
#include <string_view>
#include <utility>

#include "arbora/webkit/page_channel.h"
#include "browser_keys.h"
#include "guarded.h"
#include "heap_trim.h"
#include "navigation_policy.h"
#include "page_folders.h"
#include "scheme_request.h"
#include "served_uris.h"
#include "window_background.h"

namespace arbora {
namespace {

// Names the slot in the view's object data that holds a bare pointer to its host. The constructor
// fills it, the destructor sets it back to null, and HandleSchemeRequest reads it, so a request
// that comes after the host is gone finds null and not a dead object.
constexpr const char* kHostKey = "arbora-view-host";

}  // namespace

// The signal connections and the view's object data both hold the plain address of this object, so
// it has to stay where it was built; the controller keeps it on the heap for its whole life.
class WebKitViewHost final : public WebView, public BrowserSettings {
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
    // The context and the policies are given as construction properties because WebKit takes them
    // only while the view is being made.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "website-policies", policies.get(), nullptr));
    // A new widget starts with a floating reference. Sinking it makes that reference the host's
    // own, and Adopt takes it over without adding another. The container later adds its own, so
    // the view stays valid when the destructor removes it from the window.
    view_ = GObjectPtr<WebKitWebView>::Adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    // GDK's channels run from 0 to 1. Dividing by a floating-point 255.0 keeps the fraction: 51
    // becomes 0.2, where a whole-number division would give 0.
    const GdkRGBA color{background.red / 255.0, background.green / 255.0, background.blue / 255.0,
                        background.alpha / 255.0};
    webkit_web_view_set_background_color(view_.get(), &color);
    PaintWindowBackground(parent, color);
    ApplyFeatures(webkit_web_view_get_settings(view_.get()), features);
    if (features.muted) webkit_web_view_set_is_muted(view_.get(), TRUE);
    // The stored pointer must be a WebKitViewHost pointer exactly, as HandleSchemeRequest casts it
    // back to that type. The class has two bases, so a pointer to one of them could be a different
    // address.
    g_object_set_data(G_OBJECT(view_.get()), kHostKey, this);
    Connect("decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect("load-failed", G_CALLBACK(OnLoadFailed));
    Connect("load-changed", G_CALLBACK(OnLoadChanged));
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
    Connect("scroll-event", G_CALLBACK(OnScroll));
    // The widget joins the window and is shown only now, with its settings applied and its signals
    // connected, so what showing it sets off already finds the callbacks in place.
    gtk_container_add(GTK_CONTAINER(parent), widget);
    gtk_widget_show(widget);
  }

  // The order matters. The workers go first, while the handler and the prefixes they were given
  // still exist. The connections follow, since their callbacks carry a bare pointer to this object
  // and removing the widget can itself emit signals. Then the slot is cleared, and last the widget
  // leaves its window.
  ~WebKitViewHost() override {
    workers_.reset();
    connections_.clear();
    g_object_set_data(G_OBJECT(view_.get()), kHostKey, nullptr);
    GtkWidget* widget = GTK_WIDGET(view_.get());
    // When the window was destroyed first, GTK has already taken the view out of it and there is
    // no parent left to remove it from.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
  }

  WebKitWebView* View() const { return view_.get(); }

  // The workers are dereferenced without a check: they exist from construction until the
  // destructor's first step, and the destructor clears the slot through which requests arrive.
  void OnSchemeRequest(WebKitURISchemeRequest* request) {
    TrimHeapWhenQuiet();
    AnswerSchemeRequest(request, served_, webResourceRequested_, *workers_);
  }

  // WebView
  BrowserSettings& Settings() override { return *this; }
  void Navigate(const std::string& uri) override {
    webkit_web_view_load_uri(view_.get(), uri.c_str());
  }
  // There is one handler for all prefixes: a second call adds its prefix but replaces the handler,
  // also for the prefixes given earlier. The same set of prefixes is used by the navigation policy
  // and by the check in OnCloseRequest.
  void ServeScheme(const std::string& uriPrefix,
                   std::function<void(WebResourceRequest&)> handler) override {
    schemes_.RegisterSchemeOf(uriPrefix);
    served_.Add(uriPrefix);
    webResourceRequested_ = std::move(handler);
  }
  void OnNavigationStarting(NavigationStartingHandler handler) override {
    policy_.SetNavigationStarting(std::move(handler));
  }
  void OnPermissionRequested(PermissionRequestedHandler handler) override {
    permissionRequested_ = std::move(handler);
  }
  void OnFullscreenElementChanged(std::function<void()> handler) override {
    fullScreenElementChanged_ = std::move(handler);
  }
  void OnCloseRequested(std::function<void()> handler) override {
    windowCloseRequested_ = std::move(handler);
  }
  void OnNewWindowRequested(NewWindowRequestedHandler handler) override {
    policy_.SetNewWindowRequested(std::move(handler));
  }
  void OnPageMessage(std::function<void(const WebMessage&)> handler) override {
    webMessageReceived_ = std::move(handler);
  }
  void OnTitleChanged(std::function<void()> handler) override {
    documentTitleChanged_ = std::move(handler);
  }
  void OnDomContentLoaded(std::function<void()> handler) override {
    domContentLoaded_ = std::move(handler);
  }
  void OnFolderRequest(FolderRequestHandler handler) override {
    folders_.OnFolderRequest(std::move(handler));
  }
  void OnDevToolsKey(std::function<void()> handler) override {
    keys_.OnDevToolsKey(std::move(handler));
  }
  bool HasFullscreenElement() override { return containsFullScreenElement_; }
  // WebKit gives null for a view without a title, which a std::string must not be built from, so
  // that case becomes an empty string.
  std::string DocumentTitle() override {
    const gchar* title = webkit_web_view_get_title(view_.get());
    return title == nullptr ? std::string() : std::string(title);
  }
  // Does nothing while the tools are disabled, whoever asks for them.
  void OpenDevTools() override {
    if (devToolsEnabled_) webkit_web_inspector_show(webkit_web_view_get_inspector(view_.get()));
  }
  // With page messages disabled the text is dropped without notice to the caller. The new message
  // has a floating reference, which the send call takes over, so nothing is released here. No
  // callback is passed, so a failed delivery is not reported either.
  void PostToPage(const std::string& json) override {
    if (!webMessagesEnabled_) return;
    WebKitUserMessage* message = webkit_user_message_new(page_channel::PostJson::kName,
                                                         page_channel::PostJson{json}.Encode());
    webkit_web_view_send_message_to_page(view_.get(), message, nullptr, nullptr, nullptr);
  }
  void PostToPage(const std::string& json, const std::vector<std::string>& folders) override {
    folders_.Post(json, folders);
  }

  // BrowserSettings
  void SetScriptEnabled(bool enabled) override {
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view_.get()), enabled);
  }
  void SetScriptDialogsEnabled(bool enabled) override { scriptDialogsEnabled_ = enabled; }
  void SetPageMessagesEnabled(bool enabled) override { webMessagesEnabled_ = enabled; }
  void SetZoomKeysEnabled(bool enabled) override { keys_.SetZoomControlEnabled(enabled); }
  void SetContextMenusEnabled(bool enabled) override { contextMenusEnabled_ = enabled; }
  // Both halves are needed: the flag stops OpenDevTools, and WebKit's own setting governs the
  // inspector and its entry in the context menu.
  void SetDevToolsEnabled(bool enabled) override {
    devToolsEnabled_ = enabled;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), enabled);
  }
  void SetReloadKeysEnabled(bool enabled) override { keys_.SetShortcutsEnabled(enabled); }

 private:
  // G_CALLBACK erases the function's type, so the compiler cannot compare a callback with its
  // signal. The parameters and return type must be matched by hand, with the user data last, as
  // Self casts it back unchecked.
  void Connect(const char* signal, GCallback callback) {
    const gulong id = g_signal_connect(view_.get(), signal, callback, this);
    connections_.push_back(std::make_unique<SignalConnection>(view_.get(), id));
  }

  static WebKitViewHost* Self(gpointer data) { return static_cast<WebKitViewHost*>(data); }

  // Storage that games use is off in WebKitGTK's defaults.
  static void ApplyFeatures(WebKitSettings* settings, const BrowserFeatures& features) {
    // The names are compared with the identifiers the running WebKit reports, so a name it does
    // not know matches nothing and causes no error.
    static const std::set<std::string_view> kStorage{"StorageAPI", "StorageAPIEstimate",
                                                     "FileSystem", "FileSystemWritableStream",
                                                     "AccessHandle"};
    // The list belongs to the caller and is released after the loop. The features in it belong to
    // the list, so none may be kept beyond that.
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(all, i);
      if (kStorage.contains(webkit_feature_get_identifier(feature))) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(all);
    // Only the disabled case is written; otherwise WebKit's default policy stays in force.
    if (!features.hardwareAcceleration) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  }

  // The result tells WebKit whether the decision was taken: TRUE means the policy has dealt with
  // it, FALSE leaves WebKit to its default.
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    return Self(data)->policy_.Decide(view, decision, type);
  }
  // Returning TRUE keeps WebKit from loading its own error page for the failed address.
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error,
                               gpointer data) {
    return Self(data)->policy_.OnLoadFailed(failingUri, error);
  }
  // The document shown is the last one committed, whatever a navigation in progress names.
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    Self(data)->committed_ = uri == nullptr ? std::string() : std::string(uri);
  }
  // Returning no widget means WebKit opens no second view; the policy is only told what the page
  // asked for.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    Self(data)->policy_.OnCreate(action);
    return nullptr;
  }

  // WebKit names no requesting frame, so the requesting URI is that of the main frame's
  // document: a frame can ask only where the page's permissions policy lets it.
  static gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                      gpointer data) {
    // The address is null before anything was loaded, and the handler then gets an empty string.
    // When the answer is no, FALSE leaves the request to WebKit, which denies what nobody handled.
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!Guarded("permission request", Self(data)->permissionRequested_,
                 std::string(uri == nullptr ? "" : uri))) {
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
  // The flag changes before the handler runs, because a handler that calls HasFullscreenElement
  // must see the new state.
  void SetFullScreenElement(bool contains) {
    containsFullScreenElement_ = contains;
    Guarded("full-screen element change", fullScreenElementChanged_);
  }

  static void OnClose(WebKitWebView*, gpointer data) {
    Guarded("window close", Self(data)->windowCloseRequested_);
  }

  static void OnTitle(GObject*, GParamSpec*, gpointer data) {
    Guarded("title change", Self(data)->documentTitleChanged_);
  }

  // TRUE marks a message as taken, FALSE passes it on. The folder channel sees a message before
  // the name is compared with PostMessage. A posted message that is disabled or cannot be decoded
  // still returns TRUE: it was meant for this view and is simply dropped.
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    WebKitViewHost* self = Self(data);
    TrimHeapWhenQuiet();
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == page_channel::DomContentLoaded::kName) {
      Guarded("DOMContentLoaded", self->domContentLoaded_);
      return TRUE;
    }
    if (name == page_channel::CloseRequest::kName) {
      self->OnCloseRequest();
      return TRUE;
    }
    if (self->folders_.OnUserMessage(message)) return TRUE;
    if (name != page_channel::PostMessage::kName) return FALSE;
    if (!self->webMessagesEnabled_) return TRUE;
    auto posted = page_channel::PostMessage::Decode(webkit_user_message_get_parameters(message));
    if (!posted) return TRUE;
    // The fields are filled by position, so their order here must follow that of WebMessage: frame
    // address, origin, text.
    WebMessage received{std::move(posted->frameUri), std::move(posted->origin),
                        std::move(posted->text)};
    Guarded("page message", self->webMessageReceived_, received);
    return TRUE;
  }

  // Only the app's own top-level page closes the window this way: the web process offers the
  // request to no other frame. The address the message carries is the frame's as the web
  // process sees it, which is the next page's once a navigation away was asked for, even when
  // it was cancelled; what counts is the document last committed.
  void OnCloseRequest() {
    if (served_.Contains(committed_)) Guarded("window close", windowCloseRequested_);
  }

  // The setting is inverted on return, since TRUE tells WebKit that the event was handled and no
  // menu is to be shown. OnScriptDialog inverts its flag in the same way.
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer data) {
    return Self(data)->contextMenusEnabled_ ? FALSE : TRUE;
  }

  // Without default dialogs the page's alert, confirm and prompt get their default answers.
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    return Self(data)->scriptDialogsEnabled_ ? FALSE : TRUE;
  }

  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    return Self(data)->keys_.OnKey(widget, event);
  }
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    return Self(data)->keys_.OnScroll(event);
  }

  // Held by reference, so the registry has to outlive every view made with it.
  SchemeRegistry& schemes_;
  GObjectPtr<WebKitWebView> view_;
  std::vector<std::unique_ptr<SignalConnection>> connections_;
  PageFolderChannel folders_{view_};
  // Must stay declared above the policy, which is built from it; members are initialised in the
  // order of declaration and destroyed in reverse.
  ServedUris served_;
  NavigationPolicy policy_{served_};
  BrowserKeys keys_{view_.get()};
  std::function<void(WebResourceRequest&)> webResourceRequested_;
  // Few: reading is bounded by the disk, and each worker may wait on one slow file.
  std::unique_ptr<SchemeWorkers> workers_ = std::make_unique<SchemeWorkers>(4);
  PermissionRequestedHandler permissionRequested_;
  std::function<void()> fullScreenElementChanged_;
  std::function<void()> windowCloseRequested_;
  std::function<void(const WebMessage&)> webMessageReceived_;
  std::function<void()> documentTitleChanged_;
  std::function<void()> domContentLoaded_;
  // Empty until the first document is committed; a navigation that never commits leaves the former
  // address in place.
  std::string committed_;
  bool containsFullScreenElement_ = false;
  bool scriptDialogsEnabled_ = true;
  // Gates both directions: the plain PostToPage and the messages the page posts.
  bool webMessagesEnabled_ = true;
  bool contextMenusEnabled_ = true;
  bool devToolsEnabled_ = true;
};

WebKitController::WebKitController(WebKitWebContext* context, SchemeRegistry& schemes,
                                   GtkWindow* parent, const Rgba& background,
                                   const BrowserFeatures& features)
    : view_(std::make_unique<WebKitViewHost>(context, schemes, parent, background, features)) {}

// Defined here because the header only forward-declares WebKitViewHost, and destroying the
// unique_ptr needs the complete type.
WebKitController::~WebKitController() = default;

// The controller keeps ownership, so the pointer is good only as long as the controller lives.
WebView* WebKitController::View() { return view_.get(); }

// A hidden window allocates nothing, so the page would lay out at 0x0 until it is shown; the
// view is given the window's size from the start, as scripts read it in their first lines.
void WebKitController::SetBounds(const Rect& bounds) {
  GtkWidget* widget = GTK_WIDGET(view_->View());
  // Once mapped, the view gets its size from GTK, and a size set by hand would work against it. An
  // empty or negative size is ignored.
  if (gtk_widget_get_mapped(widget) || bounds.Width() <= 0 || bounds.Height() <= 0) return;
  GtkRequisition natural{};
  // GTK 3 warns when a widget is allocated a size before its preferred size was asked for. The
  // call is made for that alone; the answer is not used.
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  // Only the width and height of the bounds count. The position is always 0, 0, as the view fills
  // the window.
  GtkAllocation allocation{0, 0, bounds.Width(), bounds.Height()};
  gtk_widget_size_allocate(widget, &allocation);
}

// A view hidden here is also unmapped, so SetBounds sets its size by hand again until it is shown.
void WebKitController::SetVisible(bool visible) {
  gtk_widget_set_visible(GTK_WIDGET(view_->View()), visible);
}

void WebKitController::Focus() { gtk_widget_grab_focus(GTK_WIDGET(view_->View())); }

// One static function serves the requests of different views, so the host is found through the
// view that asked. A request without a view and a view without a host end the same way, finished
// as unhandled so that it is not left waiting.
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
