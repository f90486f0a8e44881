// One page message through the host: origin check, the bridge's parse, the real Trellis and
// echo plug-in loaded with dlopen, the reply serialised and posted back to the web view.
// Beside it, the least any JSON round trip costs: parse the same text, serialise the reply.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "arbora/bridge/page_bridge.h"
#include "arbora/bridge/page_outbox.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/posix/posix_confined_folders.h"
#include "arbora/posix/posix_library_loader.h"
#include "arbora/window/dpi.h"
#include "arbora/window/window_commands.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

constexpr const char* kOrigin = "arbora://app/";
constexpr const char* kEchoRequest =
    R"({"type":"extension-message","componentId":"echo","messageId":"echo","asyncId":1,)"
    R"("params":["hello",2,true]})";

// The web view host, before its controller exists: focus reaches no page.
class BenchPageHost final : public PageHost {
 public:
  BrowserController* Controller() override { return nullptr; }
};

// An app folder holding Trellis and the echo plug-in, bound and past the page's handshake.
class RoundTripFixture {
 public:
  RoundTripFixture()
      : extensions_(libraries_, folder_.Slashed(), "www/", folder_.Slashed() + "data", "{}",
                    outbox_),
        dpi_(windows_),
        commands_(window_, dpi_),
        bridge_(host_, outbox_, commands_, system_, &extensions_,
                PageFolders{folder_.Slashed(), "www/", folder_.Slashed() + "data"}, kOrigin,
                folders_) {
    namespace fs = std::filesystem;
    fs::copy_file(ARBORA_BENCH_TRELLIS, folder_.Path() / "Trellis.so");
    fs::copy_file(ARBORA_BENCH_ECHO_PLUGIN, folder_.Path() / "echo.ext.so");
    extensions_.Load();
    if (!extensions_.IsBound() || extensions_.RegisteredComponentIds().empty()) {
      throw std::runtime_error("Trellis or the echo plug-in did not load");
    }
    outbox_.Connect(&webView_);
    bridge_.HandleWebMessage(R"({"type":"wrapper-init"})");
    webView_.posts.clear();
  }

  PageBridge& Bridge() { return bridge_; }
  fakes::FakeWebView& WebView() { return webView_; }

 private:
  fakes::TempFolder folder_;
  PosixLibraryLoader libraries_;
  fakes::FakeWebView webView_;
  PageOutbox outbox_;
  ExtensionManager extensions_;
  fakes::FakeWindowSystem windows_;
  fakes::FakeNativeWindow window_;
  fakes::FakeSystemServices system_;
  DpiScale dpi_;
  WindowCommands commands_;
  PosixConfinedFolders folders_;
  BenchPageHost host_;
  PageBridge bridge_;
};

void ExtensionRoundTrip(benchmark::State& state) {
  RoundTripFixture fixture;
  const WebMessage message{std::string(kOrigin) + "index.html", "arbora://app", kEchoRequest};
  for (auto _ : state) {
    fixture.Bridge().OnWebMessageReceived(message);
    if (fixture.WebView().posts.size() != 1) {
      state.SkipWithError("the echo plug-in did not answer");
      break;
    }
    benchmark::DoNotOptimize(fixture.WebView().posts.front().json.data());
    fixture.WebView().posts.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The reference: the two JSON steps any round trip needs, and nothing else.
void PlainJsonRoundTrip(benchmark::State& state) {
  const std::string text = kEchoRequest;
  for (auto _ : state) {
    const auto request = nlohmann::json::parse(text);
    const nlohmann::json reply{{"asyncId", request["asyncId"].get<double>()},
                               {"componentId", "echo"},
                               {"messageId", "echo"},
                               {"params",
                                {{"0", request["params"][0]},
                                 {"1", request["params"][1].get<double>()},
                                 {"2", request["params"][2]}}},
                               {"type", "extension-message"}};
    std::string out = reply.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(ExtensionRoundTrip);
BENCHMARK(PlainJsonRoundTrip);

}  // namespace
}  // namespace arbora
