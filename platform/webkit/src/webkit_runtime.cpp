#include "webkit_runtime.h"

#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "arbora/common/app_layout.h"
#include "arbora/gstreamer/app_media_source.h"
#include "arbora/gtk/gobject_ptr.h"
#include "arbora/gtk/main_loop_post.h"
#include "arbora/gtk/process_paths.h"
#include "arbora/webkit/page_channel.h"
#include "renderer_workaround.h"
#include "storage_watch.h"
#include "webkit_view.h"

namespace arbora {
namespace {

// Schemes WebKit answers itself; registering a handler for them is refused.
bool IsBuiltInScheme(const std::string& scheme) {
  static const std::set<std::string> builtIn{"http", "https", "file", "data", "blob", "about"};
  return builtIn.contains(scheme);
}

// The folder of arbora itself, which holds package.json and www/, ending in '/'.
std::string AppFolder() { return FolderOf(ExecutablePath()); }

std::string ModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return FolderOf(info.dli_fname);
}

// WebKit hands the extension folder to the web process as UTF-8 text, so a folder whose path is
// not UTF-8 (a game folder named in an old archive's encoding) is handed over as a link in the
// user data folder, remade at each start as the game may have moved. The folder itself when the
// link cannot be made.
std::string ExtensionFolderFor(const std::string& folder, const std::string& userDataFolder) {
  std::string link = userDataFolder + "/" + app_layout::kWebExtensionFolder;
  if (g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr) ||
      !g_utf8_validate(link.data(), static_cast<gssize>(link.size()), nullptr)) {
    return folder;
  }
  // Made aside and renamed over the old one, so that a second start of the game never finds none.
  const std::string fresh = link + "." + std::to_string(::getpid());
  ::unlink(fresh.c_str());
  if (::symlink(folder.c_str(), fresh.c_str()) != 0) return folder;
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return folder;
  }
  return link;
}

// Where a www/assets.dat kept elsewhere through a link really lies, so that the web process reads
// the same bundle as the scheme; "" when it lies in www/ or where the sandbox may not mount it.
std::string LinkedBundle(const std::string& appFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path content = fs::canonical(appFolder + app_layout::kContentFolder, error);
  if (error) return {};
  const fs::path bundle = fs::canonical(content / app_layout::kBundleFile, error);
  if (error) return {};
  if (std::mismatch(content.begin(), content.end(), bundle.begin(), bundle.end()).first ==
      content.end()) {
    return {};
  }
  static const std::set<std::string> kNeverMounted{"dev", "proc", "sys"};
  if (kNeverMounted.contains(std::next(bundle.begin())->string())) return {};
  return bundle.string();
}

// WebKitGTK zooms every page by the screen resolution over 96 (the desktop's text scaling, after
// GDK's integer scale took its share) and leaves that out of devicePixelRatio.
double PageZoom() {
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen == nullptr ? 0 : gdk_screen_get_resolution(screen);
  return resolution > 0 ? resolution / 96.0 : 1.0;
}

class WebKitEnvironment final : public BrowserEnvironment,
                                public SchemeRegistry,
                                public std::enable_shared_from_this<WebKitEnvironment> {
 public:
  WebKitEnvironment(const std::string& userDataFolder, const BrowserFeatures& features)
      : features_(features) {
    const std::string dataFolder = userDataFolder + "/data";
    const std::string cacheFolder = userDataFolder + "/cache";
    GObjectPtr<WebKitWebsiteDataManager> manager = GObjectPtr<WebKitWebsiteDataManager>::Adopt(
        webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(),
                                        "base-cache-directory", cacheFolder.c_str(), nullptr));
    AllowAppSchemeForMedia(app_layout::kAppOrigin);
    context_ = GObjectPtr<WebKitWebContext>::Adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    const std::string extensions =
        ExtensionFolderFor(ModuleFolder() + app_layout::kWebExtensionFolder, userDataFolder);
    webkit_web_context_set_web_extensions_directory(context_.get(), extensions.c_str());
    const std::string appFolder = AppFolder();
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_.get(), page_channel::ExtensionStart{appFolder, PageZoom(), features.directFetch,
                                                     features.directImages}
                            .Encode());
    // Pages, remote ones included, run in a web process that sees little of the user's files.
    // Media is read in that process, so it is let into www/, read-only.
    webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
    webkit_web_context_add_path_to_sandbox(context_.get(),
                                           (appFolder + app_layout::kContentFolder).c_str(), TRUE);
    if (const std::string bundle = LinkedBundle(appFolder); !bundle.empty()) {
      webkit_web_context_add_path_to_sandbox(context_.get(), bundle.c_str(), TRUE);
    }
    // A fixed runtime's libraries, processes and plug-ins live beside this module.
    const std::string moduleFolder = ModuleFolder();
    if (moduleFolder != appFolder) {
      webkit_web_context_add_path_to_sandbox(context_.get(), moduleFolder.c_str(), TRUE);
    }
    storageWatch_ = std::make_unique<StorageWatch>(context_.get(), userDataFolder, dataFolder);
  }

  void CreateController(NativeWindow& parent, const Rgba& background,
                        ControllerCreatedHandler handler) override {
    auto* window = static_cast<GtkWindow*>(parent.Handle());
    PostToMainLoop([self = shared_from_this(), window, background, handler = std::move(handler)] {
      handler(std::make_shared<WebKitController>(self->context_.get(), *self, window, background,
                                                 self->features_));
    });
  }

  void RegisterSchemeOf(const std::string& uriPrefix) override {
    const auto colon = uriPrefix.find(':');
    if (colon == std::string::npos || colon == 0) return;
    const std::string scheme = uriPrefix.substr(0, colon);
    if (IsBuiltInScheme(scheme) || !schemes_.insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(
        context_.get(), scheme.c_str(), &WebKitController::HandleSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

 private:
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<StorageWatch> storageWatch_;
  BrowserFeatures features_;
  std::set<std::string> schemes_;
};

}  // namespace

std::optional<std::string> WebKitRuntime::GetAvailableBrowserVersion(
    const std::optional<std::string>&) {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void WebKitRuntime::CreateEnvironment(const std::optional<std::string>&,
                                      const std::string& userDataFolder,
                                      const EnvironmentOptions& options,
                                      EnvironmentCreatedHandler handler) {
  PostToMainLoop([userDataFolder, features = options.features, handler = std::move(handler)] {
    ApplyDmabufRendererWorkaround();
    // The engine has no per-page switch: the web processes started from here on read it. A
    // value the user set wins.
    if (features.sharedArrayBuffer) g_setenv("JSC_useSharedArrayBuffer", "1", FALSE);
    handler(std::make_shared<WebKitEnvironment>(userDataFolder, features));
  });
}

}  // namespace arbora
