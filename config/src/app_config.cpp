/*
 * Fills an AppConfig from package.json text in one fixed pass: parse, key warnings, name, window,
 * arguments, settings, messages. Most members go through lenient readers that fall back to a
 * default, while a bad name, colour component or mode text throws and ends the pass. Before such a
 * throw the detail goes into the caller's report through Findings, since the exception itself may
 * carry only a short fixed text. ReportLines turns that report into printable lines.
 */
#include "arbora/config/app_config.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "arbora/common/json_readers.h"
#include "config_check.h"

namespace arbora {
namespace {

using nlohmann::json;

// Returns a reference into `root`, or to one shared null, so callers need no missing-key branch:
// the JSON readers answer a null section with their defaults. `root` must outlive the reference.
const json& MemberOrNull(const json& root, const char* key) {
  static const json kNull;
  const auto it = root.find(key);
  return it == root.end() ? kNull : *it;
}

// Keeps the detail of the error about to be thrown.
class Findings {
 public:
  explicit Findings(ConfigReport* report) : report_(report) {}
  void Warn(std::vector<std::string> warnings) {
    if (report_ != nullptr) report_->warnings = std::move(warnings);
  }
  void Error(std::string detail) {
    if (report_ != nullptr) report_->error = std::move(detail);
  }

 private:
  // Not owned. Null when the caller wants no report; both setters then drop what they are given.
  ConfigReport* report_;
};

// Dumping as a JSON literal escapes quotes and line breaks, which keeps a finding on one line. The
// replace handler matters because the default one throws on ill-formed UTF-8.
std::string Quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The library's message without its "[json.exception...] " prefix.
std::string LibraryMessage(const json::exception& error) {
  const std::string text = error.what();
  const auto end = text.find("] ");
  // rfind from position 0 is a prefix test. The +2 steps over "] ", so only the text after the
  // bracketed id remains.
  return text.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? text.substr(end + 2)
                                                                            : text;
}

// The name becomes one folder inside the user data folder: nothing that climbs out of it or
// names the folder itself.
bool IsSingleFolderName(const std::string& name) {
  // An empty name has no other character either, so this one test refuses both empty and blank
  // names.
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  if (name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Only the last branch returns. The others each fill `detail` and fall through to the common
// report and throw, so the exception text is the same whatever was wrong.
std::string ReadName(const json& root, Findings& findings) {
  const auto it = root.is_object() ? root.find("name") : root.end();
  std::string detail;
  if (!root.is_object()) {
    detail = "the document should be an object, not " + DescribeJsonType(root);
  } else if (it == root.end()) {
    detail = "name: missing; it names the app's user data folder";
  } else if (!it->is_string()) {
    detail = "name: should be a string, not " + DescribeJsonType(*it);
  } else if (!IsSingleFolderName(it->get_ref<const std::string&>())) {
    detail = "name: " + Quoted(it->get_ref<const std::string&>()) +
             " is not a single folder name (not empty, not \".\" or \"..\", no \"/\")";
  } else {
    return it->get<std::string>();
  }
  findings.Error(std::move(detail));
  throw std::runtime_error("invalid name");
}

std::uint8_t ColourComponent(const json& colour, std::size_t index, Findings& findings) {
  if (index >= colour.size()) {
    findings.Error("window.background-color: needs three numbers (red, green, blue), has " +
                   std::to_string(colour.size()));
  }
  // at() raises the library's out-of-range error for a short array.
  const json& element = colour.at(index);
  if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
  if (element.is_number_unsigned()) return static_cast<std::uint8_t>(element.get<std::uint64_t>());
  if (element.is_number_integer()) return static_cast<std::uint8_t>(element.get<std::int64_t>());
  if (element.is_number_float()) {
    // A float outside the 32-bit range has become INT32_MIN by now, whose low byte is 0.
    return static_cast<std::uint8_t>(
        static_cast<std::uint32_t>(TruncateToInt32(element.get<double>())));
  }
  findings.Error("window.background-color[" + std::to_string(index) +
                 "]: should be a number, not " + DescribeJsonType(element));
  throw json::type_error::create(
      302, std::string("type must be number, but is ") + element.type_name(), &element);
}

// A missing or non-string value reads as `firstText` and so selects `first`; only a string that
// matches neither text throws. The comparison is exact: content-mode "Remote" is refused, while
// the number 5 gives Bundle.
template <typename Mode>
Mode SelectMode(const json& settings, const char* key, const char* firstText,
                const char* secondText, Mode first, Mode second, const char* error,
                Findings& findings) {
  const std::string text = JsonGetString(settings, key, firstText);
  if (text == firstText) return first;
  if (text == secondText) return second;
  findings.Error(std::string("settings.") + key + ": " + Quoted(text) + " is neither \"" +
                 firstText + "\" nor \"" + secondText + "\"");
  throw std::runtime_error(error);
}

}  // namespace

std::vector<std::string> ReportLines(const ConfigReport& report, const std::string& path) {
  std::vector<std::string> lines;
  for (const auto& warning : report.warnings)
    lines.emplace_back(path + ": warning: ").append(warning);
  // An empty error means that the parse did not fail with a detail, so no line is added.
  if (!report.error.empty()) lines.push_back(path + ": " + report.error);
  return lines;
}

void ParseAppConfig(const std::string& text, AppConfig& config, ConfigReport* report) {
  Findings findings(report);
  // The text counts up to its first NUL byte; the parser skips a leading byte order mark.
  const std::size_t length = ::strnlen(text.data(), text.size());
  json root;
  try {
    root = json::parse(text.data(), text.data() + length);
  } catch (const json::parse_error& error) {
    findings.Error(LibraryMessage(error));
    // Rethrows the library's own exception; `config` has not been touched yet.
    throw;
  }
  // Stored before the first check that can throw, so the developer sees the warnings even when the
  // name or a mode is then refused.
  findings.Warn(CheckConfigKeys(root));

  config.name = ReadName(root, findings);
  config.main = JsonGetString(root, "main", "index.html");

  const json& window = MemberOrNull(root, "window");
  config.title = JsonGetString(window, "title", "Arbora");
  config.width = JsonGetInt(window, "width", 1024);
  config.height = JsonGetInt(window, "height", 768);
  config.icon = JsonGetString(window, "icon", "");
  config.caption = JsonGetBool(window, "caption", true);
  config.resizable = JsonGetBool(window, "resizable", true);

  // Reset first, so that a missing or non-array colour gives black and not what `config` held
  // before.
  config.backgroundColor = {};
  if (window.is_object()) {
    const json& colour = MemberOrNull(window, "background-color");
    if (colour.is_array()) {
      // Elements past the third are ignored. With [10, 20], red and green are already stored when
      // blue throws.
      config.backgroundColor.red = ColourComponent(colour, 0, findings);
      config.backgroundColor.green = ColourComponent(colour, 1, findings);
      config.backgroundColor.blue = ColourComponent(colour, 2, findings);
    }
  }

  config.chromiumArgs = JsonGetString(root, "chromium-args", "");

  const json& settings = MemberOrNull(root, "settings");
  // The three modes are read in this order, so with several bad texts only the first is reported.
  config.distributionMode =
      SelectMode(settings, "distribution-mode", "evergreen", "fixed", DistributionMode::Evergreen,
                 DistributionMode::Fixed, "invalid distribution mode", findings);
  config.hostingMode =
      SelectMode(settings, "hosting-mode", "windowed", "window-to-visual", HostingMode::Windowed,
                 HostingMode::WindowToVisual, "invalid hosting mode", findings);
  config.contentMode = SelectMode(settings, "content-mode", "bundle", "remote", ContentMode::Bundle,
                                  ContentMode::Remote, "invalid content mode", findings);
  config.enableDevtools = JsonGetBool(settings, "enable-devtools", true);
  config.allowHostInputProcessing = JsonGetBool(settings, "allow-host-input-processing", true);
  config.directFetch = JsonGetBool(settings, "direct-fetch", true);
  config.directImages = JsonGetBool(settings, "direct-images", true);

  const json& messages = MemberOrNull(root, "messages");
  // An empty string is still a string and replaces the default text.
  config.installWebView2Message =
      JsonGetString(messages, "install-webview2", kDefaultInstallWebView2Message);
  config.downloadingMessage = JsonGetString(messages, "downloading", kDefaultDownloadingMessage);
  config.installWebView2FailedMessage =
      JsonGetString(messages, "install-webview2-failed", kDefaultInstallWebView2FailedMessage);
}

}  // namespace arbora
