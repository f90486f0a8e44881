// The parsed package.json: read-only after start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arbora/platform/window.h"

namespace arbora {

enum class ContentMode : std::int32_t { Bundle = 0, Remote = 1 };
enum class DistributionMode : std::int32_t { Evergreen = 0, Fixed = 1 };
enum class HostingMode : std::int32_t { Windowed = 0, WindowToVisual = 1 };

struct BackgroundColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const BackgroundColor&) const = default;
};

// The runtime texts name the engine a player of this platform needs. They promise nothing:
// the installer adds the question, or what to install for the player's distribution. Texts set
// in package.json win.
inline constexpr const char* kDefaultInstallWebView2Message =
    "This app requires WebKitGTK 4.1, the web engine it runs in, and it is not installed.";
inline constexpr const char* kDefaultDownloadingMessage = "Downloading...";
inline constexpr const char* kDefaultInstallWebView2FailedMessage =
    "This app cannot start without WebKitGTK 4.1, the web engine it runs in.";

struct AppConfig {
  std::string name;
  std::string main = "index.html";
  std::string title = "Arbora";
  std::int32_t width = 1024;
  std::int32_t height = 768;
  std::string icon;
  // Not from JSON: set by start-up.
  std::shared_ptr<Icon> iconHandle;
  bool caption = true;
  bool resizable = true;
  BackgroundColor backgroundColor;
  std::string chromiumArgs;
  ContentMode contentMode = ContentMode::Bundle;
  DistributionMode distributionMode = DistributionMode::Evergreen;
  HostingMode hostingMode = HostingMode::Windowed;
  bool enableDevtools = true;
  bool allowHostInputProcessing = true;
  // fetch() of app files answered inside the web process rather than through the scheme.
  bool directFetch = true;
  // Image loads of app files answered inside the web process rather than through the scheme.
  bool directImages = true;
  std::string installWebView2Message = kDefaultInstallWebView2Message;
  std::string downloadingMessage = kDefaultDownloadingMessage;
  std::string installWebView2FailedMessage = kDefaultInstallWebView2FailedMessage;
};

// What a developer needs to mend package.json, one line per finding: the keys and values the
// host ignores, and the detail of the error the parse threw (the key, what it expects, or the
// JSON library's message with line and column).
struct ConfigReport {
  std::vector<std::string> warnings;
  std::string error;
};

// The report as lines for standard error, each beginning with `path`: warnings, then the error.
std::vector<std::string> ReportLines(const ConfigReport& report, const std::string& path);

// Fills `config` from the text of package.json. Throws the JSON library's errors for malformed
// JSON and bad colours, std::runtime_error with a fixed text for rejected values. Fields of
// steps after the failing one keep what they held. `report`, when given, receives the findings.
void ParseAppConfig(const std::string& text, AppConfig& config, ConfigReport* report = nullptr);

}  // namespace arbora
