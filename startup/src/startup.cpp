/*
 * Takes the app from its package.json to an exit code. Each step of RunArbora feeds later ones:
 * the configuration names the data folder and the window, the runtime check yields the browser
 * folder, and the opened content supplies the server behind the web view. A step that fails ends
 * the run with code 1 before the next begins, while a damaged bundle or a missing icon is only
 * reported. After the message loop ends, the view, the window events and the extensions are taken
 * apart in a fixed order.
 */
#include "arbora/startup/startup.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "arbora/bridge/page_outbox.h"
#include "arbora/bundle/asset_bundle.h"
#include "arbora/common/app_layout.h"
#include "arbora/config/app_config.h"
#include "arbora/content/app_content.h"
#include "arbora/content/content_server.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/installer/runtime_installer.h"
#include "arbora/webview/main_window_events.h"
#include "arbora/webview/tessel_webview.h"
#include "arbora/window/dpi.h"

namespace arbora {
namespace {

using app_layout::kAppOrigin;
using app_layout::kContentFolder;
using app_layout::kPackageFile;

// The app's content, bundle and folder. A bundle that cannot be read is told to the developer
// and the player; start-up goes on with what was read before the fault.
std::shared_ptr<const AppContent> OpenContent(const Platform& platform,
                                              const std::string& appFolder,
                                              std::ostream& diagnostics) {
  // Not owned: the platform outlives everything RunArbora makes.
  std::shared_ptr<FileSystem> files(std::shared_ptr<FileSystem>(), &platform.files);
  return AppContent::Open(std::move(files), kAppOrigin, appFolder,
                          [&](const std::string& path, const std::string& problem) {
                            // The path and the cause go to the developer's stream only; the
                            // player's box has a fixed sentence.
                            diagnostics << "arbora: " << path << ": " << problem << '\n';
                            platform.dialogs.ShowMessage(kBundleReadFailed, kStartupCaption,
                                                         MessageIcon::Error);
                          });
}

// The bundle stands for the content folder, so only an icon path inside it can be found there.
std::shared_ptr<Icon> LoadIconFromBundle(WindowSystem& windows, const AssetBundle& bundle,
                                         const std::string& icon) {
  const std::string_view folder = kContentFolder;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It compares exactly: a path written with "./" in front or in other letter case is not
  // found. What follows the prefix is the name looked up in the bundle.
  if (icon.rfind(folder, 0) != 0) return nullptr;
  const BundleFileEntry* entry = bundle.FindFile(std::string_view(icon).substr(folder.size()));
  if (entry == nullptr) return nullptr;
  return windows.LoadIconFromImageData(bundle.FileData(entry->offset),
                                       static_cast<std::size_t>(entry->size));
}

// Parses package.json, telling the developer on the diagnostics stream what the boxes leave out.
bool ReadConfig(const std::string& path, const std::string& text, std::ostream& diagnostics,
                AppConfig& config) {
  // Declared outside the try block so that its lines are written on both outcomes: the reason for
  // a refusal as well as the warnings about a file that was accepted.
  ConfigReport report;
  bool parsed = true;
  try {
    ParseAppConfig(text, config, &report);
  } catch (const std::exception&) {
    // A refused package.json: the report holds why, and is written below.
    parsed = false;
  }
  for (const auto& line : ReportLines(report, path)) diagnostics << "arbora: " << line << '\n';
  return parsed;
}

}  // namespace

// The culprit may be a parent of the data folder. For the folder /home/u/data/Game, a culprit of
// the same path reads "that folder", while /home/u/data is named in full, so the player knows
// which one to mend.
std::string DataFolderMessage(const std::string& folder, const FolderCheck& check) {
  using State = FolderCheck::State;
  const std::string where = "This app keeps its saved games and settings in " + folder + ", ";
  const std::string part = check.culprit == folder ? "that folder" : check.culprit;
  switch (check.state) {
    // A usable folder needs no message and falls through to the empty string at the end.
    case State::Usable:
      break;
    case State::CannotCreate:
      return where + "but " + part + " does not exist and cannot be created (" + check.reason +
             "). Check that your home folder exists and belongs to you (or set HOME to it), then "
             "run the app again.";
    case State::NotAFolder:
      return where + "but " + check.culprit +
             " is a file, not a folder. Move the file away, or set HOME to your home folder, "
             "then run the app again.";
    case State::ReadOnly:
      return where + "but " + part + " is read-only (" + check.reason +
             "). Make it writable for your user, then run the app again.";
    case State::Full:
      return where + "but the disk it is on is full (" + check.reason +
             "). Free some space, then run the app again.";
  }
  return {};
}

// "/opt/game/run" gives "/opt/game/" and "/run" gives "/", so file names can be appended directly.
// A bare "run" comes back unchanged.
std::string AppFolderFromExePath(const std::string& exePath) {
  const auto slash = exePath.rfind('/');
  if (slash == std::string::npos) return exePath;
  return exePath.substr(0, slash + 1);
}

// An empty path means "not asked yet", so an empty answer from the system is not kept and the next
// call asks again. The reference returned lives only as long as the cache.
const std::string& ExePathCache::Get(SystemServices& system) {
  if (path_.empty()) path_ = system.ExecutablePath();
  return path_;
}

// Local variables are destroyed in reverse order, so what later objects are given, such as the
// outbox, the content and the server, must be declared before them. Moving a declaration can leave
// an object with a dangling reference during the tear-down.
int RunArbora(const Platform& platform, const StartupSettings& settings) {
  ExePathCache exePath;
  const std::string appFolder = AppFolderFromExePath(exePath.Get(platform.system));

  std::ostream& diagnostics = *settings.diagnostics;
  const std::string packagePath = appFolder + kPackageFile;
  const FileRead package = platform.files.ReadFile(packagePath);
  // An unreadable file and an empty one both become an empty string and show the same box; only
  // the diagnostics line below tells them apart.
  const std::string packageJson = package.content.value_or(std::string());
  if (packageJson.empty()) {
    diagnostics << "arbora: " << packagePath << ": "
                << (package.content ? "empty" : "cannot be read: " + package.error) << '\n';
    platform.dialogs.ShowMessage(kPackageLoadFailed, kStartupCaption, MessageIcon::Error);
    return 1;
  }

  AppConfig config;
  if (!ReadConfig(packagePath, packageJson, diagnostics, config)) {
    platform.dialogs.ShowMessage(kPackageParseFailed, kStartupCaption, MessageIcon::Error);
    return 1;
  }

  // The app's name is the last part of the path: with the data location /home/u/.local/share and
  // the name Game, the folder is /home/u/.local/share/Game. Changing the name therefore moves the
  // app to another folder, away from what it saved before.
  const std::string userDataFolder =
      platform.system.KnownFolderPath(KnownFolder::LocalAppData) + "/" + config.name;
  // Before the engine is handed the folder: it neither reports a folder it cannot use nor
  // survives one, and saves written there would be lost without a word.
  const FolderCheck dataFolder = platform.files.PrepareWritableFolder(userDataFolder);
  if (dataFolder.state != FolderCheck::State::Usable) {
    diagnostics << "arbora: " << dataFolder.culprit << ": " << dataFolder.reason << '\n';
    platform.dialogs.ShowMessage(DataFolderMessage(userDataFolder, dataFolder), kStartupCaption,
                                 MessageIcon::Error);
    return 1;
  }

  // The icon path is appended to the app folder as written, even when it is absolute.
  if (!config.icon.empty())
    config.iconHandle = platform.windows.LoadIconFromImageFile(appFolder + config.icon);
  // Remembered for later, because the bundle is opened only after the runtime check. Until then a
  // file on disk is the only source for the icon, and it wins over one in the bundle.
  const bool iconFromFile = config.iconHandle != nullptr;

  DpiScale dpi(platform.windows);
  InstallerContext installer{platform.dialogs,
                             platform.loop,
                             platform.files,
                             platform.browser,
                             platform.installerUi,
                             platform.downloader,
                             platform.trust,
                             platform.processes,
                             platform.packages,
                             dpi,
                             settings.runtimeDownloadUrl,
                             diagnostics};
  // The installer is given the dialogs and the diagnostics stream, so a failure shows no further
  // box here. The browser folder in the result is passed to the web view below.
  const RuntimeCheck runtime = EnsureBrowserRuntime(installer, config, userDataFolder);
  if (!runtime.ok) return 1;

  const std::shared_ptr<const AppContent> content = OpenContent(platform, appFolder, diagnostics);
  if (!config.icon.empty() && !iconFromFile) {
    if (auto icon = LoadIconFromBundle(platform.windows, content->Bundle(), config.icon)) {
      config.iconHandle = std::move(icon);
    } else {
      diagnostics << "arbora: window.icon: " << config.icon
                  << " is neither an image file on disk nor one in www/assets.dat; the default "
                     "icon is used\n";
    }
  }

  // Plug-ins may post from their first call on; the page gets it once it has shaken hands.
  PageOutbox outbox;
  // Held by pointer so that the extensions can be destroyed at a chosen point of the tear-down,
  // not just at the end of the function.
  auto extensions = std::make_unique<ExtensionManager>(
      platform.libraries, appFolder, kContentFolder, userDataFolder, packageJson, outbox);
  extensions->Load();

  if (!platform.windows.HasDisplay()) {
    platform.dialogs.ShowMessage(kRegisterClassFailed, kStartupCaption, MessageIcon::Error);
    return 1;
  }

  // The window needs its event receiver at creation, when there is no web view yet; the view is
  // attached further down.
  MainWindowEvents windowEvents(platform.loop);
  MainWindowParams params;
  params.title = config.title;
  params.decoration = MainWindowDecoration(config.caption, config.resizable);
  params.width = dpi.ScaleForDpi(config.width);
  params.height = dpi.ScaleForDpi(config.height);
  params.icon = config.iconHandle;
  std::unique_ptr<NativeWindow> window = platform.windows.CreateMainWindow(params, windowEvents);
  if (!window) {
    platform.dialogs.ShowMessage(kCreateWindowFailed, kStartupCaption, MessageIcon::Error);
    return 1;
  }

  // The extensions learn of the window before the web view is made, so they have its handle by the
  // time a page can run.
  extensions->OnMainWindowCreated(window->Handle());

  const std::unique_ptr<ContentServer> server = content->NewServer();
  auto webView = std::make_unique<TesselWebView>(TesselWebView::Dependencies{
      config, *server, *window, appFolder, kContentFolder, runtime.browserFolder, userDataFolder,
      extensions.get(), outbox, platform.browser, platform.system, dpi, platform.folders});
  // Attached before Init, so window events that arrive during initialisation already reach the
  // view.
  windowEvents.SetCurrentWebView(webView.get());
  webView->Init();

  // Blocks until the loop is told to quit. The code is kept in a variable, as the tear-down still
  // has to run before it is returned.
  const int exitCode = platform.loop.Run();

  // The view is still whole while its mapped files are released. It is then detached from the
  // window events, which must not keep a pointer to a view about to be destroyed.
  webView->ReleaseMappedFiles();
  windowEvents.SetCurrentWebView(nullptr);
  // Released while the view still exists, as the view was given a plain pointer to the manager and
  // does not own it.
  extensions->Release();
  extensions.reset();
  // The view's workers may still be reading the content; they are gone with it.
  webView.reset();
  return exitCode;
}

}  // namespace arbora
