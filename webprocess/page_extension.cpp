// The web-process side of the page API. A page's message carries the URI of the frame whose
// window the API belongs to and the security origin of the document it was made for, both read
// here in the web process: a frame of another origin cannot reach another frame's API, so it
// cannot post under the main frame's URI or origin. What a frame may do is decided by that
// origin, never by its address: a sandboxed frame of an app page has an app address but an
// opaque origin, and is kept as far from the app as a remote page.
#include <webkit2/webkit-web-extension.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
#include "web_process_state.h"

namespace {

using arbora::GCharPtr;
using arbora::GObjectPtr;
using arbora::JsValue;
using arbora::WebProcessState;
namespace page_channel = arbora::page_channel;

constexpr const char* kDispatchKey = "arbora-dispatch";
constexpr const char* kStateKey = "arbora-state";

void Send(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

void Post(JSCValue* message, gpointer data) {
  const arbora::LiveFrame live(data);
  if (!live) return;
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  const page_channel::PostMessage posted{
      live.Uri(), live.Origin(),
      text.get() == nullptr ? std::nullopt : std::optional<std::string>(text.get())};
  Send(live.Page(), page_channel::PostMessage::kName, posted.Encode());
}

void RequestClose(gpointer data) {
  const arbora::LiveFrame live(data);
  if (!live) return;
  Send(live.Page(), page_channel::CloseRequest::kName,
       page_channel::CloseRequest{live.Uri()}.Encode());
}

void InstallPageApi(WebProcessState& state, WebKitScriptWorld* world, WebKitWebPage* page,
                    WebKitFrame* frame) {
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
  const auto dispatch = arbora::RunPageScript(
      context.get(), arbora::kPageApiScript, JSC_TYPE_VALUE, post.get(), JSC_TYPE_VALUE,
      makeRoot.get(), JSC_TYPE_VALUE, close.get(), G_TYPE_BOOLEAN, appOrigin ? TRUE : FALSE,
      G_TYPE_DOUBLE, state.pageZoom);
  if (appOrigin) state.storage.Install(context.get());
  if (appOrigin && state.directFetchContent) {
    arbora::InstallDirectFetch(context.get(), state.directFetchContent, page, state.collectionHint);
  }
  // Only the main frame's API receives host messages; its dispatcher lives on the page and is
  // replaced with each new document.
  if (dispatch && jsc_value_is_function(dispatch.get()) && webkit_frame_is_main_frame(frame)) {
    g_object_set_data_full(G_OBJECT(page), kDispatchKey, g_object_ref(dispatch.get()),
                           g_object_unref);
  }
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer state) {
  arbora::GuardEdge("page API set-up", [&] {
    InstallPageApi(*static_cast<WebProcessState*>(state), world, page, frame);
  });
}

// The folder names of a host message's directory handles, null for an empty entry. A name that
// is not UTF-8 reads with replacement characters, as a page's string cannot hold its bytes.
JSCValue* FolderNames(JSCContext* context, const page_channel::PostJsonWithHandles& posted) {
  JSCValue* names = jsc_value_new_array(context, G_TYPE_NONE);
  guint index = 0;
  for (const std::optional<std::string>& name : posted.folderNames) {
    const GCharPtr text(name ? g_utf8_make_valid(name->data(), static_cast<gssize>(name->size()))
                             : nullptr);
    const auto value =
        JsValue::Adopt(text.get() != nullptr ? jsc_value_new_string(context, text.get())
                                             : jsc_value_new_null(context));
    jsc_value_object_set_property_at_index(names, index++, value.get());
  }
  return names;
}

// Host messages go to the main frame's API only.
gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  std::optional<page_channel::PostJsonWithHandles> posted;
  if (name == page_channel::PostJson::kName) {
    if (auto plain = page_channel::PostJson::Decode(parameters)) {
      posted = page_channel::PostJsonWithHandles{std::move(plain->json), {}};
    }
  } else if (name == page_channel::PostJsonWithHandles::kName) {
    posted = page_channel::PostJsonWithHandles::Decode(parameters);
  } else {
    return FALSE;
  }
  if (!posted) return TRUE;
  auto* dispatch = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kDispatchKey));
  if (dispatch == nullptr) return TRUE;
  JSCContext* context = jsc_value_get_context(dispatch);
  const auto data = JsValue::Adopt(jsc_value_new_from_json(context, posted->json.c_str()));
  if (data) {
    const auto additional = JsValue::Adopt(FolderNames(context, *posted));
    arbora::CallPageFunction(dispatch, JSC_TYPE_VALUE, data.get(), JSC_TYPE_VALUE,
                             additional.get());
  } else {
    jsc_context_clear_exception(context);
  }
  return TRUE;
}

void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
  Send(page, page_channel::DomContentLoaded::kName, page_channel::DomContentLoaded{}.Encode());
}

gboolean OnExtensionMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer state) {
  if (std::string_view(webkit_user_message_get_name(message)) != page_channel::StorageRoom::kName) {
    return FALSE;
  }
  if (const auto room =
          page_channel::StorageRoom::Decode(webkit_user_message_get_parameters(message))) {
    static_cast<WebProcessState*>(state)->storage.NoteRoom(
        room->bytes, webkit_user_message_get_fd_list(message));
  }
  return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer state) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
  if (const auto& images = static_cast<WebProcessState*>(state)->images) images->Watch(page);
}

std::filesystem::path BundlePath(const std::string& appFolder) {
  return std::filesystem::path(appFolder) / arbora::app_layout::kContentFolder /
         arbora::app_layout::kBundleFile;
}

// False when www/assets.dat is a link the sandbox does not let this process follow (a chain of
// links, a target where nothing may be mounted): the scheme then answers every fetch and image,
// since a lookup here without the bundle would answer from www/ alone.
bool BundleInSight(const std::string& appFolder) {
  std::error_code error;
  const std::filesystem::path bundle = BundlePath(appFolder);
  return !std::filesystem::is_symlink(bundle, error) || std::filesystem::exists(bundle, error);
}

}  // namespace

// `data` is the app folder, the page zoom and whether fetch() and image loads of app files are
// answered here. Media elements read the app's content through our own GStreamer source, as
// GStreamer cannot read the app scheme by itself.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  // The extension object lives as long as the process, and every callback below with it.
  auto* state = new WebProcessState;
  g_object_set_data_full(G_OBJECT(extension), kStateKey, state,
                         [](gpointer owned) { delete static_cast<WebProcessState*>(owned); });
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), state);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), state);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(OnExtensionMessage), state);
  const auto start = page_channel::ExtensionStart::Decode(const_cast<GVariant*>(data));
  if (!start) return;
  if (start->pageZoom > 0) state->pageZoom = start->pageZoom;
  // Without the content (no memory for the bundle's index), media and fetch take the scheme's
  // road.
  arbora::GuardEdge("web process start", [&] {
    // The UI process has told the player and the developer of a bundle it cannot read.
    std::shared_ptr<const arbora::AppContent> content = arbora::AppContent::Open(
        std::make_shared<arbora::PosixFileSystem>(), arbora::app_layout::kAppOrigin,
        start->appFolder, [](const std::string&, const std::string&) {});
    const bool inSight = BundleInSight(start->appFolder);
    if (start->directFetch && inSight) state->directFetchContent = content;
    if (start->directImages && inSight) {
      state->images =
          std::make_unique<arbora::ImageRequests>(content, BundlePath(start->appFolder).string());
    }
    arbora::RegisterAppMediaSource(std::move(content));
  });
}
