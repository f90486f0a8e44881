// Delivers one "extension-message" from the page to the plug-in that registered its component.
#pragma once

#include "extension_manager_state.h"

namespace arbora {

// A malformed message, or one for no registered component, is dropped; later messages are routed
// as usual. What the plug-in throws stops at its own edge.
void RouteExtensionMessage(const ExtensionManagerState& state, const char* messageJson);

}  // namespace arbora
