/*
 * Passes the native answer function and origin to a page script, ignoring its result.
 */
#include "direct_xhr.h"

#include "direct_xhr.js.h"
#include "page_script.h"

namespace arbora {

void InstallDirectXhr(JSCContext* context, JSCValue* answer, const std::string& origin) {
  RunPageScript(context, kDirectXhrScript, JSC_TYPE_VALUE, answer, G_TYPE_STRING, origin.c_str());
}

}  // namespace arbora
