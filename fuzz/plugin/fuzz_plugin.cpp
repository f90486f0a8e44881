// The plug-in that the extension-message fuzzer routes to. It reads every argument it is given
// (so that AddressSanitizer checks their lifetime), echoes them back as named values under
// repeating keys, logs the message id with a log type taken from the argument count, and
// throws on the message id "throw".
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arbora/extension_sdk.h"

namespace {

using namespace arbora;

class FuzzExtension final : public IWrapperExtension {
 public:
  explicit FuzzExtension(IApplication& app) : app_(app) {}

  void Destroy() override { delete this; }

  void OnPageMessage(const char* messageId, std::uint64_t count, const ExtensionParam* params,
                     double asyncId) override {
    if (std::string_view(messageId) == "throw") throw std::runtime_error("refused");
    if ((count == 0) != (params == nullptr)) std::abort();
    std::vector<std::string> keys;
    keys.reserve(count);
    std::vector<ExtensionNamedParam> named;
    named.reserve(count);
    std::size_t textBytes = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      const ExtensionParam& param = params[i];
      if ((param.type == ExtensionParamType::String) != (param.string != nullptr)) std::abort();
      if (param.string != nullptr) textBytes += std::strlen(param.string);
      keys.push_back(std::to_string(i % 4));
      named.push_back({keys.back().c_str(), param.type, param.number, param.string});
    }
    app_.SendPageMessage(messageId, named.size(), named.empty() ? nullptr : named.data(),
                         asyncId + static_cast<double>(textBytes));
    app_.LogToConsole(static_cast<ConsoleLogType>(static_cast<std::int32_t>(count)), messageId);
  }

  void OnMainWindowCreated(void*) override {}

 private:
  IApplication& app_;
};

}  // namespace

ARBORA_WRAPPER_EXT_INIT(app) {
  app->RegisterComponentId("fuzz");
  app->RegisterComponentId("echo");
  return new FuzzExtension(*app);
}
