// Runs the page scripts: each evaluates to a function that the web process calls with its native
// helpers.
#pragma once

#include <jsc/jsc.h>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {

using JsValue = GObjectPtr<JSCValue>;

// Sets `object[name]` and takes over `value`, as the jsc_value_new_* calls hand it.
inline void SetOwnedProperty(JSCValue* object, const char* name, JSCValue* value) {
  const auto owned = JsValue::Adopt(value);
  jsc_value_object_set_property(object, name, owned.get());
}

// Calls `function` with `args` (pairs of a GType and its value, as jsc_value_function_call takes
// them) and returns its result. The exception a call leaves is cleared, so it never surfaces in
// the page's next evaluation.
template <typename... Args>
JsValue CallPageFunction(JSCValue* function, Args... args) {
  JsValue result;
  if (jsc_value_is_function(function)) {
    result = JsValue::Adopt(jsc_value_function_call(function, args..., G_TYPE_NONE));
  }
  jsc_context_clear_exception(jsc_value_get_context(function));
  return result;
}

// Evaluates `script`, one of the embedded page scripts, and calls the function it gives.
template <typename... Args>
JsValue RunPageScript(JSCContext* context, const char* script, Args... args) {
  const auto function = JsValue::Adopt(jsc_context_evaluate(context, script, -1));
  if (!function) {
    jsc_context_clear_exception(context);
    return {};
  }
  return CallPageFunction(function.get(), args...);
}

}  // namespace arbora
