#include "folder_requests.h"

#include <cstring>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/webkit/page_channel.h"
#include "folder_handles_api.h"
#include "frame_target.h"

namespace arbora {
namespace {

using JsValue = GObjectPtr<JSCValue>;

constexpr const char* kNoAnswer =
    R"({"error":{"message":"The host did not answer.","name":"InvalidStateError"}})";

void Answer(JSCValue* callback, const char* text, GVariant* bytes) {
  JSCContext* context = jsc_value_get_context(callback);
  JsValue buffer;
  if (bytes != nullptr) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    // Copied: JavaScriptCore refuses array buffers over memory it did not allocate itself.
    buffer = JsValue::Adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
    gsize length = 0;
    void* target = buffer ? jsc_value_typed_array_get_data(buffer.get(), &length) : nullptr;
    if (target != nullptr && data != nullptr) std::memcpy(target, data, size);
  }
  if (!buffer) buffer = JsValue::Adopt(jsc_value_new_null(context));
  const auto result = JsValue::Adopt(jsc_value_function_call(
      callback, G_TYPE_STRING, text, JSC_TYPE_VALUE, buffer.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context);
}

void OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  const auto callback = JsValue::Adopt(static_cast<JSCValue*>(data));
  const auto reply = GObjectPtr<WebKitUserMessage>::Adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)"))) {
    const gchar* text = nullptr;
    GVariant* bytes = nullptr;
    g_variant_get(parameters, "(&s@ay)", &text, &bytes);
    const GOwned<GVariant, g_variant_unref> ownedBytes(bytes);
    Answer(callback.get(), text, bytes);
  } else {
    Answer(callback.get(), kNoAnswer, nullptr);
  }
}

void Request(JSCValue* text, JSCValue* bytes, JSCValue* callback, gpointer data) {
  const LiveFrame live(data);
  if (!live || !jsc_value_is_string(text) || !jsc_value_is_function(callback)) return;
  const GCharPtr request(jsc_value_to_string(text));
  gsize size = 0;
  const void* content =
      jsc_value_is_typed_array(bytes) ? jsc_value_typed_array_get_data(bytes, &size) : nullptr;
  GVariant* payload =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, content, content ? size : 0, 1);
  WebKitUserMessage* message = webkit_user_message_new(
      page_channel::kFolderRequest,
      g_variant_new("(sbs@ay)", live.Uri().c_str(), webkit_frame_is_main_frame(live.Frame()),
                    request.get(), payload));
  webkit_web_page_send_message_to_view(live.Page(), message, nullptr, OnAnswer,
                                       g_object_ref(callback));
}

// request(text, bytes or null, callback(answerText, answerUint8Array)).
JSCValue* NewFolderRequestFunction(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  return jsc_value_new_function(context, "request", G_CALLBACK(Request),
                                NewFrameTarget(page, frame), FreeFrameTarget, G_TYPE_NONE, 3,
                                JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

}  // namespace

JSCValue* NewRootHandleMaker(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  const auto request = JsValue::Adopt(NewFolderRequestFunction(context, page, frame));
  const auto install = JsValue::Adopt(jsc_context_evaluate(context, kFolderHandlesScript, -1));
  return jsc_value_is_function(install.get())
             ? jsc_value_function_call(install.get(), JSC_TYPE_VALUE, request.get(), G_TYPE_NONE)
             : nullptr;
}

}  // namespace arbora
