/*
 * Reads an application's JSON settings into an AppConfig, section by section, handing a default
 * along for each optional value. Sections are looked up through MemberOrNull, so an absent one
 * takes the same path as a present one. Failures are exceptions: the JSON library's own for bad
 * syntax or colours, std::runtime_error for an empty name or an unknown mode. config is written as
 * reading proceeds, so it is complete only after a normal return.
 */
#include "arbora/host/app_config.h"

#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arbora/common/json_readers.h"

namespace arbora {
namespace {

using nlohmann::json;

// find also yields end() on a value that is not an object, so an array as root gives null too.
// kNull is static because the returned reference must outlive the call.
const json& MemberOrNull(const json& root, const char* key) {
  static const json kNull;
  const auto it = root.find(key);
  return it == root.end() ? kNull : *it;
}

// Integers keep only their low eight bits: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
// Booleans count as 1 or 0; text, null and nested values throw.
std::uint8_t ColourComponent(const json& element) {
  if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
  if (element.is_number_unsigned()) return static_cast<std::uint8_t>(element.get<std::uint64_t>());
  if (element.is_number_integer()) return static_cast<std::uint8_t>(element.get<std::int64_t>());
  if (element.is_number_float()) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(TruncateToInt32(element.get<double>())));
  }
  throw json::type_error::create(302, std::string("type must be number, but is ") + element.type_name(),
                                 &element);
}

// firstText doubles as the fallback given to JsonGetString, which makes first the default mode.
// The match is exact: "Fixed" is not "fixed" and throws.
template <typename Mode>
Mode SelectMode(const json& settings, const char* key, const char* firstText, const char* secondText,
                Mode first, Mode second, const char* error) {
  const std::string text = JsonGetString(settings, key, firstText);
  if (text == firstText) return first;
  if (text == secondText) return second;
  throw std::runtime_error(error);
}

}  // namespace

void ParseAppConfig(const std::string& text, AppConfig& config) {
  // The text counts up to its first NUL byte; the parser skips a leading byte order mark.
  const std::size_t length = ::strnlen(text.data(), text.size());
  const json root = json::parse(text.data(), text.data() + length);

  config.name = JsonGetString(root, "name", "");
  if (config.name.empty()) throw std::runtime_error("invalid name");
  config.main = JsonGetString(root, "main", "index.html");

  const json& window = MemberOrNull(root, "window");
  config.title = JsonGetString(window, "title", "Arbora");
  config.width = JsonGetInt(window, "width", 1024);
  config.height = JsonGetInt(window, "height", 768);
  config.icon = JsonGetString(window, "icon", "");
  config.caption = JsonGetBool(window, "caption", true);
  config.resizable = JsonGetBool(window, "resizable", true);

  config.backgroundColor = {};
  if (window.is_object()) {
    const json& colour = MemberOrNull(window, "background-color");
    // Anything but an array leaves the colour at its reset value. With [10, 20] red and green are
    // set before at(2) throws; elements past the third are ignored.
    if (colour.is_array()) {
      // at() raises the library's out-of-range error for a short array.
      config.backgroundColor.red = ColourComponent(colour.at(0));
      config.backgroundColor.green = ColourComponent(colour.at(1));
      config.backgroundColor.blue = ColourComponent(colour.at(2));
    }
  }

  config.chromiumArgs = JsonGetString(root, "chromium-args", "");

  const json& settings = MemberOrNull(root, "settings");
  config.distributionMode =
      SelectMode(settings, "distribution-mode", "evergreen", "fixed", DistributionMode::Evergreen,
                 DistributionMode::Fixed, "invalid distribution mode");
  config.hostingMode = SelectMode(settings, "hosting-mode", "windowed", "window-to-visual",
                                  HostingMode::Windowed, HostingMode::WindowToVisual,
                                  "invalid hosting mode");
  config.contentMode = SelectMode(settings, "content-mode", "bundle", "remote", ContentMode::Bundle,
                                  ContentMode::Remote, "invalid content mode");
  config.enableDevtools = JsonGetBool(settings, "enable-devtools", true);
  config.allowHostInputProcessing = JsonGetBool(settings, "allow-host-input-processing", true);

  const json& messages = MemberOrNull(root, "messages");
  config.installWebView2Message =
      JsonGetString(messages, "install-webview2", kDefaultInstallWebView2Message);
  config.downloadingMessage = JsonGetString(messages, "downloading", kDefaultDownloadingMessage);
  config.installWebView2FailedMessage =
      JsonGetString(messages, "install-webview2-failed", kDefaultInstallWebView2FailedMessage);
}

}  // namespace arbora
