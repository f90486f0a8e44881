#include "direct_xhr.h"

#include "arbora/gtk/gobject_ptr.h"
#include "direct_xhr_script.h"

namespace arbora {

void InstallDirectXhr(JSCContext* context, JSCValue* answer, const std::string& origin) {
  using JsValue = GObjectPtr<JSCValue>;
  const auto install = JsValue::Adopt(jsc_context_evaluate(context, kDirectXhrScript, -1));
  if (jsc_value_is_function(install.get())) {
    const auto result = JsValue::Adopt(jsc_value_function_call(
        install.get(), JSC_TYPE_VALUE, answer, G_TYPE_STRING, origin.c_str(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(context);
}

}  // namespace arbora
