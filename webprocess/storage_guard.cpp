#include "storage_guard.h"

#include "page_script.h"
#include "storage_guard.js.h"

namespace arbora {

double StorageGuard::Room(gpointer self) { return static_cast<const StorageGuard*>(self)->room_; }

void StorageGuard::Install(JSCContext* context) {
  const auto query = JsValue::Adopt(
      jsc_value_new_function(context, "room", G_CALLBACK(Room), this, nullptr, G_TYPE_DOUBLE, 0));
  RunPageScript(context, kStorageGuardScript, JSC_TYPE_VALUE, query.get());
}

}  // namespace arbora
