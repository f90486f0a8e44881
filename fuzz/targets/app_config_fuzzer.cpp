// Any text as package.json: ParseAppConfig either fills the record or throws one of its
// documented errors; nothing else may escape, and a record it accepts always has a name.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "arbora/config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  arbora::AppConfig config;
  try {
    arbora::ParseAppConfig(text, config);
  } catch (const nlohmann::json::parse_error&) {
    return 0;
  } catch (const nlohmann::json::type_error&) {
    return 0;
  } catch (const nlohmann::json::out_of_range&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (config.name.empty()) __builtin_trap();
  return 0;
}
