#include "storage_guard.h"

#include <cmath>

#include "arbora/gtk/gobject_ptr.h"
#include "storage_guard_script.h"

namespace arbora {
namespace {

using JsValue = GObjectPtr<JSCValue>;

// Web-process wide: every document of the app origin saves to the same folder.
double room = INFINITY;

double Room(gpointer) { return room; }

}  // namespace

void NoteStorageRoom(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) return;
  guint64 bytes = 0;
  g_variant_get(parameters, "(t)", &bytes);
  room = static_cast<double>(bytes);
}

void InstallStorageGuard(JSCContext* context) {
  const auto query = JsValue::Adopt(jsc_value_new_function(context, "room", G_CALLBACK(Room),
                                                           nullptr, nullptr, G_TYPE_DOUBLE, 0));
  const auto install = JsValue::Adopt(jsc_context_evaluate(context, kStorageGuardScript, -1));
  if (jsc_value_is_function(install.get())) {
    const auto result = JsValue::Adopt(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, query.get(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(context);
}

}  // namespace arbora
