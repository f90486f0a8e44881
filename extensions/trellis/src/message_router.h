// Delivers one "extension-message" from the page to the plug-in that registered its component.
#pragma once

#include "extension_manager_state.h"

namespace arbora {

// Every error, the plug-in's own included, is swallowed: bad messages are dropped silently and
// later messages are routed as usual.
void RouteExtensionMessage(const ExtensionManagerState& state, const char* messageJson) noexcept;

}  // namespace arbora
