/*
 * Turns one JSON text from the page into a direct call on a plug-in. The text is parsed and
 * checked, its componentId looked up in the registry and its params array converted to records; a
 * text that fails a check is dropped without a reply.
 */
#include "message_router.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "arbora/common/json_readers.h"

namespace arbora {
namespace {

// String records point into the parsed document, which outlives the plug-in's call.
ExtensionParam ToParam(const nlohmann::json& element) {
  if (element.is_boolean()) {
    return {ExtensionParamType::Boolean, element.get<bool>() ? 1.0 : 0.0, nullptr};
  }
  // Integers become doubles too, so those beyond 2^53 may be rounded.
  if (element.is_number()) return {ExtensionParamType::Number, element.get<double>(), nullptr};
  if (element.is_string()) {
    return {ExtensionParamType::String, 0.0, element.get_ref<const std::string&>().c_str()};
  }
  return {ExtensionParamType::Other, 0.0, nullptr};
}

}  // namespace

void RouteExtensionMessage(const ExtensionManagerState& state, const char* messageJson) {
  if (messageJson == nullptr) return;
  // The false makes a syntax error yield a discarded value instead of an exception.
  const auto message = nlohmann::json::parse(messageJson, nullptr, false);
  if (message.is_discarded()) return;
  if (JsonGetString(message, "type", "") != "extension-message") return;
  const std::string componentId = JsonGetString(message, "componentId", "");
  Extension* target = state.FindComponent(componentId);
  if (target == nullptr) return;
  const std::string messageId = JsonGetString(message, "messageId", "");
  if (componentId.empty() || messageId.empty()) return;
  const auto asyncMember = message.find("asyncId");
  // An asyncId of 7 arrives as 7.0; a missing one, or the text "7", arrives as -1.0.
  const double asyncId =
      asyncMember != message.end() && asyncMember->is_number() ? asyncMember->get<double>() : -1.0;
  const auto paramsMember = message.find("params");
  // Missing params drop the message, whereas an empty array is delivered with count 0 and a null
  // pointer.
  if (paramsMember == message.end() || !paramsMember->is_array()) return;
  std::vector<ExtensionParam> params;
  params.reserve(paramsMember->size());
  for (const auto& element : *paramsMember) params.push_back(ToParam(element));
  target->DeliverPageMessage(messageId.c_str(), params.size(),
                             params.empty() ? nullptr : params.data(), asyncId);
}

}  // namespace arbora
