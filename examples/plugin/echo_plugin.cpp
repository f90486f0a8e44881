// The echo plug-in: a small, complete example of an Arbora plug-in.
//
// It registers the component id "echo" and answers two messages from the page:
//   "echo": sends the parameters back as {"0": first, "1": second, ...} with the same async id.
//   "log":  writes params[1] (a string) to the page's console with log type params[0].
// While loading, before the page exists, it sends "loaded" with the greeting configured in
// package.json ({"echo": {"greeting": "..."}}); the host holds that message until the page's
// start-up handshake and delivers it right after the handshake response.
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arbora/extension_sdk.h"

namespace {

// Reads this plug-in's own key from package.json. Nothing may escape WrapperExtInit, so a
// malformed file just gives the default.
std::string ReadGreeting(const char* packageJson) {
  const auto config = nlohmann::json::parse(packageJson, nullptr, false);
  if (!config.is_object()) return "hello";
  const auto echo = config.value("echo", nlohmann::json::object());
  return echo.is_object() ? echo.value("greeting", "hello") : "hello";
}

class EchoExtension final : public arbora::IWrapperExtension {
 public:
  explicit EchoExtension(arbora::IApplication& app) : app_(app) {}

  // The host calls this once at shutdown; the object owns nothing else.
  void Destroy() override { delete this; }

  // May throw: the host discards the error and keeps routing later messages.
  void OnPageMessage(const char* messageId, std::uint64_t count,
                     const arbora::ExtensionParam* params, double asyncId) override {
    const std::string id = messageId;
    if (id == "echo") {
      Echo(count, params, asyncId);
    } else if (id == "directory" && count >= 1 &&
               params[0].type == arbora::ExtensionParamType::String) {
      // The folder a folder token such as "<documents>" names; empty before the handshake.
      const arbora::ExtensionNamedParam path{"path", arbora::ExtensionParamType::String, 0,
                                             app_.GetDirectoryPath(params[0].string)};
      app_.SendPageMessage("directory", 1, &path, asyncId);
    } else if (id == "log" && count >= 2 && params[1].type == arbora::ExtensionParamType::String) {
      app_.LogToConsole(static_cast<arbora::ConsoleLogType>(params[0].number), params[1].string);
    } else {
      app_.LogToConsole(arbora::ConsoleLogType::Warning, ("echo: unknown message " + id).c_str());
    }
  }

  // window is the main GtkWindow*; this plug-in has no use for it.
  void OnMainWindowCreated(void*) override {}

  // Called because WrapperExtInit declared version 2.
  void OnAllExtensionsLoaded() override {
    app_.LogToConsole(arbora::ConsoleLogType::Normal, "echo: every plug-in has been loaded");
  }

 private:
  void Echo(std::uint64_t count, const arbora::ExtensionParam* params, double asyncId) {
    // The records only borrow their texts: keep the keys alive until SendPageMessage returns.
    std::vector<std::string> keys;
    keys.reserve(count);
    std::vector<arbora::ExtensionNamedParam> reply;
    for (std::uint64_t i = 0; i < count; ++i) {
      keys.push_back(std::to_string(i));
      reply.push_back({keys.back().c_str(), params[i].type, params[i].number, params[i].string});
    }
    app_.SendPageMessage("echo", reply.size(), reply.empty() ? nullptr : reply.data(), asyncId);
  }

  arbora::IApplication& app_;
};

}  // namespace

ARBORA_WRAPPER_EXT_INIT(app) {
  try {
    app->SetExtensionVersion(2);
    if (!app->RegisterComponentId("echo")) return nullptr;  // another plug-in owns the id
    const std::string greeting = ReadGreeting(app->GetPackageJson());
    const arbora::ExtensionNamedParam loaded{"greeting", arbora::ExtensionParamType::String, 0.0,
                                             greeting.c_str()};
    app->SendPageMessage("loaded", 1, &loaded, -1.0);
    return new EchoExtension(*app);
  } catch (const std::exception&) {
    return nullptr;  // refuse loading rather than let an error reach the host
  }
}
