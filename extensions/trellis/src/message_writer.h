// The two messages plug-ins send to the page, as compact JSON with members in byte-wise key
// order. Both throw nlohmann::json::type_error (316) when a text is not valid UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "arbora/extension_sdk.h"

namespace arbora {

std::string WriteExtensionMessage(const std::string& componentId, const char* messageId,
                                  std::uint64_t count, const ExtensionNamedParam* params,
                                  double asyncId);

std::string WriteLogToConsole(ConsoleLogType type, const char* message);

}  // namespace arbora
