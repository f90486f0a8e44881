// Page messages into TesselWebView::HandleWebMessage over the browser and window fakes, with a
// stand-in Trellis bound through the fake library loader. The input is a sequence of messages
// separated by NUL bytes, so that one run can combine, say, fullscreen with a resize. Nothing
// may escape, and everything the host itself posts to the page must be JSON.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "arbora/bridge/page_outbox.h"
#include "arbora/bundle/asset_bundle.h"
#include "arbora/config/app_config.h"
#include "arbora/content/content_server.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/posix/posix_confined_folders.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/webview/tessel_webview.h"
#include "arbora/window/dpi.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_platform.h"

namespace {

using namespace arbora;

constexpr std::string_view kAppFolder = "/app/";
constexpr std::string_view kExtensionReply =
    R"({"asyncId":1.0,"componentId":"fuzz","messageId":"m","params":{},"type":"extension-message"})";

// What Trellis would do, reduced to what the host can observe: it answers every message.
struct StandInTrellis {
  static inline IWrapperApp* app = nullptr;
  static inline std::size_t received = 0;

  static const char* const* Init(const char*, const char*, const char*, IWrapperApp* given) {
    static const char* const kIds[] = {"fuzz", nullptr};
    app = given;
    return kIds;
  }
  static void Release() { app = nullptr; }
  static void OnMainWindowCreated(NativeWindowHandle) {}
  static void OnExtensionMessage(const char* text) {
    ++received;
    if (!nlohmann::json::accept(text)) __builtin_trap();
    app->PostJsonToPage(kExtensionReply.data());
  }
};

void* Export(auto function) { return reinterpret_cast<void*>(function); }

struct Host {
  Host() {
    windows.dpi = 144;
    libraries.libraries[std::string(kAppFolder) + "Trellis.so"] = {
        {"Init", Export(&StandInTrellis::Init)},
        {"Release", Export(&StandInTrellis::Release)},
        {"OnMainWindowCreated", Export(&StandInTrellis::OnMainWindowCreated)},
        {"OnExtensionMessage", Export(&StandInTrellis::OnExtensionMessage)}};
    extensions.Load();
    // Queued before the handshake, delivered by "wrapper-init".
    extensions.PostJsonToPage(kExtensionReply.data());
    webView.Init();
    runtime.CompleteEnvironment();
    runtime.environment->CompleteController();
  }

  fakes::FakeLibraryLoader libraries;
  PageOutbox outbox;
  ExtensionManager extensions{
      libraries, std::string(kAppFolder), "www/", "/home/u/.local/share/fuzz", R"({"name":"fuzz"})",
      outbox};
  PosixFileSystem files;
  PosixConfinedFolders folders;
  AssetBundle bundle;
  ContentServer content{files,   bundle,
                        nullptr, std::string(kAppFolder),
                        "www/",  std::string_view(app_layout::kAppOrigin).size()};
  AppConfig config;
  fakes::FakeBrowserRuntime runtime;
  fakes::FakeSystemServices system;
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  fakes::FakeNativeWindow window;
  TesselWebView webView{TesselWebView::Dependencies{
      config, content, window, std::string(kAppFolder), "www/", std::nullopt,
      "/home/u/.local/share/fuzz", &extensions, outbox, runtime, system, dpi, folders}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host host;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (true) {
    const auto end = input.find('\0');
    host.webView.HandleWebMessage(std::string(input.substr(0, end)));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  for (const auto& post : host.runtime.environment->controller->webView.posts) {
    if (!nlohmann::json::accept(post.json)) __builtin_trap();
  }
  return 0;
}
