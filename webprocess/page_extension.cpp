// The web-process side of the page API. A page's message carries the URI of the frame whose
// window the API belongs to and the security origin of the document it was made for, both read
// here in the web process: a frame of another origin cannot reach another frame's API, so it
// cannot post under the main frame's URI or origin. What a frame may do is decided by that
// origin, never by its address: a sandboxed frame of an app page has an app address but an
// opaque origin, and is kept as far from the app as a remote page.
#include <webkit2/webkit-web-extension.h>

#include <filesystem>
#include <memory>
#include <string>

#include "arbora/common/app_layout.h"
#include "arbora/common/error_boundary.h"
#include "arbora/gstreamer/app_media_source.h"
#include "arbora/gtk/gobject_ptr.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/webkit/page_channel.h"
#include "direct_fetch.h"
#include "folder_requests.h"
#include "frame_origin.h"
#include "frame_target.h"
#include "page_api.js.h"
#include "page_script.h"
#include "storage_guard.h"

namespace {

using arbora::GCharPtr;
using arbora::GObjectPtr;
using arbora::JsValue;
using Variant = arbora::GOwned<GVariant, g_variant_unref>;

constexpr const char* kDispatchKey = "arbora-dispatch";
double pageZoom = 1.0;
// Set when the page's fetch() of app files is answered here.
std::shared_ptr<const arbora::AppContent> directFetchContent;

void Post(JSCValue* message, gpointer data) {
  const arbora::LiveFrame live(data);
  if (!live) return;
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  WebKitUserMessage* user = webkit_user_message_new(
      arbora::page_channel::kPostMessage,
      g_variant_new("(ssms)", live.Uri().c_str(), live.Origin(), text.get()));
  webkit_web_page_send_message_to_view(live.Page(), user, nullptr, nullptr, nullptr);
}

void RequestClose(gpointer data) {
  const arbora::LiveFrame live(data);
  if (!live) return;
  WebKitUserMessage* user = webkit_user_message_new(arbora::page_channel::kCloseRequest,
                                                    g_variant_new("(s)", live.Uri().c_str()));
  webkit_web_page_send_message_to_view(live.Page(), user, nullptr, nullptr, nullptr);
}

void InstallPageApi(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  const auto context =
      GObjectPtr<JSCContext>::Adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const std::string origin = arbora::FrameOrigin(frame);
  const bool appOrigin = arbora::IsOriginOf(origin, arbora::app_layout::kAppOrigin);
  const auto post = JsValue::Adopt(jsc_value_new_function(
      context.get(), "post", G_CALLBACK(Post), arbora::NewFrameTarget(page, frame, origin.c_str()),
      arbora::FreeFrameTarget, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
  const auto close = JsValue::Adopt(
      appOrigin && webkit_frame_is_main_frame(frame)
          ? jsc_value_new_function(context.get(), "requestClose", G_CALLBACK(RequestClose),
                                   arbora::NewFrameTarget(page, frame), arbora::FreeFrameTarget,
                                   G_TYPE_NONE, 0)
          : jsc_value_new_null(context.get()));
  auto makeRoot = arbora::NewRootHandleMaker(context.get(), page, frame);
  if (!makeRoot) makeRoot = JsValue::Adopt(jsc_value_new_null(context.get()));
  const auto dispatch =
      arbora::RunPageScript(context.get(), arbora::kPageApiScript, JSC_TYPE_VALUE, post.get(),
                            JSC_TYPE_VALUE, makeRoot.get(), JSC_TYPE_VALUE, close.get(),
                            G_TYPE_BOOLEAN, appOrigin ? TRUE : FALSE, G_TYPE_DOUBLE, pageZoom);
  if (appOrigin) arbora::InstallStorageGuard(context.get());
  if (appOrigin && directFetchContent) {
    arbora::InstallDirectFetch(context.get(), directFetchContent, page);
  }
  // Only the main frame's API receives host messages; its dispatcher lives on the page and is
  // replaced with each new document.
  if (dispatch && jsc_value_is_function(dispatch.get()) && webkit_frame_is_main_frame(frame)) {
    g_object_set_data_full(G_OBJECT(page), kDispatchKey, g_object_ref(dispatch.get()),
                           g_object_unref);
  }
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  arbora::GuardEdge("page API set-up", [&] { InstallPageApi(world, page, frame); });
}

// The folder names of a host message's directory handles, null for an empty entry.
JSCValue* FolderNames(JSCContext* context, GVariant* parameters) {
  JSCValue* names = jsc_value_new_array(context, G_TYPE_NONE);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sams)"))) return names;
  const Variant list(g_variant_get_child_value(parameters, 1));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    const Variant entry(g_variant_get_child_value(list.get(), i));
    const Variant name(g_variant_get_maybe(entry.get()));
    const auto value = JsValue::Adopt(
        name ? jsc_value_new_string(context, g_variant_get_string(name.get(), nullptr))
             : jsc_value_new_null(context));
    jsc_value_object_set_property_at_index(names, static_cast<guint>(i), value.get());
  }
  return names;
}

// Host messages go to the main frame's API only.
gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const gchar* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, arbora::page_channel::kPostJson) != 0 &&
      g_strcmp0(name, arbora::page_channel::kPostJsonWithHandles) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !(g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")) ||
                                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sams)")))) {
    return TRUE;
  }
  const gchar* json = nullptr;
  g_variant_get_child(parameters, 0, "&s", &json);
  auto* dispatch = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kDispatchKey));
  if (dispatch == nullptr) return TRUE;
  JSCContext* context = jsc_value_get_context(dispatch);
  const auto data = JsValue::Adopt(jsc_value_new_from_json(context, json));
  if (data) {
    const auto additional = JsValue::Adopt(FolderNames(context, parameters));
    arbora::CallPageFunction(dispatch, JSC_TYPE_VALUE, data.get(), JSC_TYPE_VALUE,
                             additional.get());
  } else {
    jsc_context_clear_exception(context);
  }
  return TRUE;
}

void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(arbora::page_channel::kDomContentLoaded, nullptr), nullptr,
      nullptr, nullptr);
}

gboolean OnExtensionMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), arbora::page_channel::kStorageRoom) != 0) {
    return FALSE;
  }
  arbora::NoteStorageRoom(webkit_user_message_get_parameters(message));
  return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
}

// False when www/assets.dat is a link the sandbox does not let this process follow (a chain of
// links, a target where nothing may be mounted): the scheme then answers every fetch, since a
// lookup here without the bundle would answer from www/ alone.
bool BundleInSight(const gchar* appFolder) {
  std::error_code error;
  const std::filesystem::path bundle = std::filesystem::path(appFolder) /
                                       arbora::app_layout::kContentFolder /
                                       arbora::app_layout::kBundleFile;
  return !std::filesystem::is_symlink(bundle, error) || std::filesystem::exists(bundle, error);
}

}  // namespace

// `data` is the app folder, the page zoom and whether fetch() of app files is answered here. Media
// elements read the app's content through our own GStreamer source, as GStreamer cannot read the
// app scheme by itself.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(OnExtensionMessage), nullptr);
  auto* values = const_cast<GVariant*>(data);
  if (values == nullptr || !g_variant_is_of_type(values, G_VARIANT_TYPE("(sdb)"))) return;
  const gchar* folder = nullptr;
  gboolean directFetch = FALSE;
  g_variant_get(values, "(&sdb)", &folder, &pageZoom, &directFetch);
  if (pageZoom <= 0) pageZoom = 1.0;
  // Without the content (no memory for the bundle's index), media and fetch take the scheme's
  // road.
  arbora::GuardEdge("web process start", [&] {
    // The UI process has told the player and the developer of a bundle it cannot read.
    std::shared_ptr<const arbora::AppContent> content = arbora::AppContent::Open(
        std::make_shared<arbora::PosixFileSystem>(), arbora::app_layout::kAppOrigin, folder,
        [](const std::string&, const std::string&) {});
    if (directFetch && BundleInSight(folder)) directFetchContent = content;
    arbora::RegisterAppMediaSource(std::move(content));
  });
}
