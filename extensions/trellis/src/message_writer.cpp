/*
 * Builds the JSON texts a plug-in sends to the page: extension messages and console lines. Both
 * are assembled as nlohmann values and written by dump, which escapes the texts and throws on
 * invalid UTF-8, so no partial text is returned.
 */
#include "message_writer.h"

#include <nlohmann/json.hpp>

namespace arbora {
namespace {

// Non-finite numbers are written as null by the library itself.
nlohmann::json NamedParamValue(const ExtensionNamedParam& param) {
  switch (param.type) {
    case ExtensionParamType::Boolean:
      // 0.5 and NaN both give true; only 0.0 and -0.0 give false.
      return param.number != 0.0;
    case ExtensionParamType::Number:
      return param.number;
    case ExtensionParamType::String:
      return param.string;
    // Also catches type values outside the enum, which a plug-in could pass.
    default:
      return nullptr;
  }
}

const char* LogTypeName(ConsoleLogType type) {
  switch (type) {
    case ConsoleLogType::Warning:
      return "warning";
    case ConsoleLogType::Error:
      return "error";
    default:
      return "normal";
  }
}

}  // namespace

std::string WriteExtensionMessage(const std::string& componentId, const char* messageId,
                                  std::uint64_t count, const ExtensionNamedParam* params,
                                  double asyncId) {
  // Starting from an object makes a count of 0 write {} instead of null.
  auto values = nlohmann::json::object();
  for (std::uint64_t i = 0; i < count; ++i) {
    // emplace keeps the first record of a key.
    values.emplace(params[i].key, NamedParamValue(params[i]));
  }
  const nlohmann::json message = {{"type", "extension-message"},
                                  {"componentId", componentId},
                                  {"messageId", messageId},
                                  {"asyncId", asyncId},
                                  {"params", std::move(values)}};
  // Keys come out sorted, asyncId first and type last, whatever order they are listed in.
  return message.dump();
}

std::string WriteLogToConsole(ConsoleLogType type, const char* message) {
  const nlohmann::json object = {
      {"type", "log-to-console"}, {"logType", LogTypeName(type)}, {"message", message}};
  return object.dump();
}

}  // namespace arbora
