#include "storage_guard.h"

#include <cmath>

#include "page_script.h"
#include "storage_guard.js.h"

namespace arbora {
namespace {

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
  RunPageScript(context, kStorageGuardScript, JSC_TYPE_VALUE, query.get());
}

}  // namespace arbora
