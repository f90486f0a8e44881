// A small host over the real GTK backend and browser module, for end-to-end tests of the
// backend alone: it serves <exe folder>/www under arbora://app/, echoes page messages and
// reports what the backend tells it on standard output, one line per event.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "arbora/gtk/gtk_platform.h"

namespace {

// The closing slash matters: the prefix checks below then match this host alone and not a longer
// name that begins with "app", and Serve gets a relative path by cutting off this length.
constexpr const char* kOrigin = "arbora://app/";

// Standard output is fully buffered when it goes to a pipe; the flush lets a reader see each event
// as it happens.
void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The comparison is case-sensitive, so ".HTML" falls through to the last line.
std::string ContentType(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "application/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".json") return "application/json";
  return "application/octet-stream";
}

// Start-up is a chain of callbacks: Run asks for the environment, OnEnvironment for the
// controller, and OnController sets up the view and navigates. The callbacks keep `this`, so the
// driver must stay alive and in place while the loop runs. It has to go before the platform, to
// which it holds only a reference.
class Driver final : public arbora::WindowEventSink {
 public:
  // `folder` must end in a slash, as Run appends "data" to it directly.
  Driver(arbora::GtkPlatform& gtk, std::string folder) : gtk_(gtk), folder_(std::move(folder)) {}

  void OnDestroy() override {
    Report("destroy");
    gtk_.Loop().Quit(0);
  }
  void OnSize(arbora::SizeType type) override {
    Report("size " + std::to_string(static_cast<int>(type)));
  }

  // Returns 2 without a window, 3 without a browser version, and otherwise the loop's own result.
  // The window is made first because OnEnvironment dereferences it.
  int Run() {
    auto& windows = gtk_.Windows();
    window_ = windows.CreateMainWindow({"driver", arbora::Decoration::Resizable, 640, 480, nullptr},
                                       *this);
    if (!window_) return 2;
    const auto version = gtk_.Browser().GetAvailableBrowserVersion(std::nullopt);
    Report("version " + version.value_or("none"));
    if (!version) return 3;
    const char* data = std::getenv("DRIVER_USER_DATA");
    // This host answers the app scheme with responses of its own; the web process's direct
    // fetch would answer from files instead.
    arbora::EnvironmentOptions options;
    options.features.directFetch = false;
    gtk_.Browser().CreateEnvironment(
        std::nullopt, data != nullptr ? data : folder_ + "data", options,
        [this](std::shared_ptr<arbora::BrowserEnvironment> environment) {
          OnEnvironment(std::move(environment));
        });
    return gtk_.Loop().Run();
  }

 private:
  // The environment may be null, which is reported and ends the chain. Otherwise the member keeps
  // it beyond this callback.
  void OnEnvironment(std::shared_ptr<arbora::BrowserEnvironment> environment) {
    environment_ = std::move(environment);
    Report(environment_ ? "environment" : "environment none");
    if (!environment_) return;
    environment_->CreateController(*window_, {255, 10, 20, 200},
                                   [this](std::shared_ptr<arbora::BrowserController> controller) {
                                     OnController(std::move(controller));
                                   });
  }

  // The handlers below capture `view` by reference, so controller_ has to keep its controller.
  // Navigate comes last so that the handlers are in place for the first page's requests and
  // events.
  void OnController(std::shared_ptr<arbora::BrowserController> controller) {
    controller_ = std::move(controller);
    Report("controller");
    arbora::WebView& view = *controller_->View();
    auto& settings = view.Settings();
    settings.SetScriptEnabled(true);
    settings.SetZoomKeysEnabled(false);
    settings.SetDevToolsEnabled(true);
    settings.SetReloadKeysEnabled(false);
    view.OnDevToolsKey([] { Report("devtools-key"); });
    view.OnTitleChanged([this, &view] {
      Report("title " + view.DocumentTitle());
      window_->SetTitle(view.DocumentTitle());
    });
    view.ServeScheme(kOrigin, [this](arbora::WebResourceRequest& request) { Serve(request); });
    // DRIVER_ALLOW_FRAMES: frames of other origins load (their navigations come here too).
    const bool allowAll = std::getenv("DRIVER_ALLOW_FRAMES") != nullptr;
    // True cancels the navigation. The event is reported either way, with " by gesture" before "
    // cancelled" when both apply.
    view.OnNavigationStarting([allowAll](const arbora::NavigationRequest& navigation) {
      const std::string& uri = navigation.uri;
      const bool cancel = !allowAll && !uri.starts_with(kOrigin);
      Report("navigation " + uri + (navigation.userGesture ? " by gesture" : "") +
             (cancel ? " cancelled" : ""));
      return cancel;
    });
    view.OnPermissionRequested([](const std::string& uri) {
      Report("permission " + uri);
      return uri.starts_with(kOrigin);
    });
    view.OnFullscreenElementChanged([this, &view] {
      const bool on = view.HasFullscreenElement();
      Report(std::string("fullscreen ") + (on ? "on" : "off"));
      window_->SetFullscreen(on);
    });
    view.OnCloseRequested([this] {
      Report("close-requested");
      window_->Close();
    });
    view.OnNewWindowRequested([](const std::string& uri) { Report("new-window " + uri); });
    // Each message is reported, but only strings from pages under the origin are acted on. "close"
    // closes the window; any other text, such as "hi", goes back as {"echo":"hi"}.
    view.OnPageMessage([this, &view](const arbora::WebMessage& message) {
      Report("message " + message.sourceUri + " " + message.text.value_or("<not a string>"));
      if (!message.sourceUri.starts_with(kOrigin) || !message.text) return;
      if (*message.text == "close") {
        window_->Close();
        return;
      }
      view.PostToPage(nlohmann::json{{"echo", *message.text}}.dump());
    });
    // The window is first shown here, once the document is parsed, and the browser is made visible
    // and focused after it.
    view.OnDomContentLoaded([this] {
      Report("dom-content-loaded");
      window_->Show();
      controller_->SetVisible(true);
      controller_->Focus();
    });
    const char* main = std::getenv("DRIVER_MAIN");
    view.Navigate(std::string(kOrigin) + (main != nullptr ? main : "index.html"));
  }

  // Query and fragment are cut off before the file is looked up: "js/a.js?v=1" after the origin
  // becomes "js/a.js". Without either, find_first_of returns npos and the whole path stays. The
  // Range header is reported but does not change the response built here.
  void Serve(arbora::WebResourceRequest& request) {
    std::string path = request.Uri().substr(std::string(kOrigin).size());
    path = path.substr(0, path.find_first_of("?#"));
    const std::filesystem::path file = std::filesystem::path(folder_) / "www" / path;
    Report("request " + path + " range " + request.Header("Range").value_or("-"));
    arbora::ContentResponse response;
    std::error_code error;
    // With the error_code overload a missing file gives false instead of an exception, and so the
    // 404.
    if (path.empty() || !std::filesystem::is_regular_file(file, error)) {
      response.status = 404;
      response.reason = "Not Found";
      response.contentType = "text/plain";
      // 7 is the length of "missing" without its terminating zero.
      response.body = arbora::CopiedBytes("missing", 7);
    } else {
      response.status = 200;
      response.reason = "OK";
      response.contentType = ContentType(file);
      response.otherHeaders = {{"Access-Control-Allow-Origin", "*"}};
      response.body = arbora::FileBody{file.string()};
    }
    request.SetResponse(std::move(response));
  }

  arbora::GtkPlatform& gtk_;
  std::string folder_;
  // Members are destroyed in reverse order, so the driver lets go of the controller and the
  // environment before the window they were given.
  std::unique_ptr<arbora::NativeWindow> window_;
  std::shared_ptr<arbora::BrowserEnvironment> environment_;
  std::shared_ptr<arbora::BrowserController> controller_;
};

}  // namespace

int main() {
  auto gtk = arbora::CreateGtkPlatform();
  if (!gtk->HasDisplay()) {
    gtk->DialogBoxes().ShowMessage("No display", "driver", arbora::MessageIcon::Error);
    return 2;
  }
  const std::string exe = gtk->System().ExecutablePath();
  // Keeps the slash: "/opt/t/driver" gives "/opt/t/". Declared after `gtk`, the driver is also
  // destroyed before it.
  Driver driver(*gtk, exe.substr(0, exe.rfind('/') + 1));
  const int code = driver.Run();
  Report("exit " + std::to_string(code));
  return code;
}
