#include "frame_origin.h"

#include <string_view>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {
namespace {

// Never freed: WebKit keeps a world for the life of the process.
WebKitScriptWorld* OwnWorld() {
  static WebKitScriptWorld* const world = webkit_script_world_new_with_name("arbora-origin");
  return world;
}

// A string the document reports about itself, read where the page cannot redefine it; "" when
// it cannot be read.
std::string ReadInOwnWorld(WebKitFrame* frame, const char* expression) {
  const auto context = GObjectPtr<JSCContext>::Adopt(
      webkit_frame_get_js_context_for_script_world(frame, OwnWorld()));
  if (!context) return {};
  const auto value =
      GObjectPtr<JSCValue>::Adopt(jsc_context_evaluate(context.get(), expression, -1));
  jsc_context_clear_exception(context.get());
  if (!value || !jsc_value_is_string(value.get())) return {};
  const GCharPtr text(jsc_value_to_string(value.get()));
  return text.get() != nullptr ? std::string(text.get()) : std::string();
}

}  // namespace

std::string FrameOrigin(WebKitFrame* frame) { return ReadInOwnWorld(frame, "self.origin"); }

std::string FrameDocumentUrl(WebKitFrame* frame) { return ReadInOwnWorld(frame, "document.URL"); }

bool IsOriginOf(const std::string& origin, const char* appOrigin) {
  std::string_view prefix(appOrigin);
  if (prefix.ends_with('/')) prefix.remove_suffix(1);
  return !origin.empty() && origin == prefix;
}

}  // namespace arbora
