/*
 * Tests EnsureBrowserRuntime, which makes sure that a web engine is there before the app starts,
 * with fakes for the dialogs, downloads, processes and package service and a real temporary folder
 * for the files. With a download address a missing engine is fetched, verified and run as an
 * installer; without one the distribution's package service is asked. After an install the engine
 * is looked for again, and that second look decides the result. Fakes that are given the shared
 * call log record their calls there, so tests can check the order of steps across ports.
 */
#include "arbora/installer/runtime_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arbora/posix/posix_file_system.h"
#include "fakes/fake_installer.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

using fakes::ShownMessage;

constexpr const char* kUrl = "https://downloads.example/runtime-installer";

// Every port of the installer, with a real temp folder for the user data.
struct InstallerRig {
  InstallerRig() {
    config.name = "MyGame";
    config.title = "My Game";
    // Only the path is set: the folder itself does not exist yet, so tests can see whether the
    // installer makes it.
    userDataFolder = (temp.Path() / "MyGame").string();
    installerPath = userDataFolder + "/Webview2Setup.exe";
  }

  // Filled by position, so the order must match the fields of InstallerContext. It is built anew
  // for each Ensure, after the test has changed url or the fakes.
  InstallerContext Context() {
    return {dialogs, loop,      files,    browser, ui,  downloader,
            trust,   processes, packages, dpi,     url, diagnostics};
  }
  RuntimeCheck Ensure() {
    auto context = Context();
    return EnsureBrowserRuntime(context, config, userDataFolder);
  }
  // Running the installer makes the engine appear, so the second version query succeeds; without
  // this call the fake installer runs and changes nothing.
  void InstallerInstallsRuntime() {
    processes.onRun = [this] { browser.installed = true; };
  }
  ShownMessage Prompt() const {
    return {config.installWebView2Message, config.title, MessageIcon::Information};
  }
  ShownMessage Failure(const std::string& text) const {
    return {text, config.title, MessageIcon::Error};
  }
  // The last box when the engine is still missing: what to install on Debian, the fake's system.
  ShownMessage FinalFailure() const {
    return Failure(config.installWebView2FailedMessage + kDebianHowTo);
  }
  // Starts with a space because it is appended straight to the failure sentence.
  static constexpr const char* kDebianHowTo =
      " Install the package libwebkit2gtk-4.1-0 with your system's package manager (sudo apt "
      "install libwebkit2gtk-4.1-0), then run the app again.";

  // Comes first because the fakes below are given its address; windows likewise comes before dpi,
  // which is built from it.
  fakes::CallLog log;
  fakes::TempFolder temp;
  PosixFileSystem files;
  fakes::FakeDialogs dialogs{&log};
  fakes::ThreadedMessageLoop loop;
  fakes::FakeRuntimeVersions browser{&log};
  fakes::FakeInstallerUi ui{&log};
  fakes::FakeDownloader downloader{&log};
  fakes::FakeTrustVerifier trust{&log};
  fakes::FakeProcessLauncher processes{&log};
  fakes::FakePackageInstaller packages{&log};
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  AppConfig config;
  std::string userDataFolder;
  std::string installerPath;
  std::string url = kUrl;
  std::ostringstream diagnostics;
};

// The rig is a separate base so that tables can make a fresh InstallerRig for each case, without
// state from the one before, while single tests use the members by bare name.
class RuntimeInstallerTest : public ::testing::Test, public InstallerRig {};

TEST_F(RuntimeInstallerTest, InstalledRuntimeNeedsNoPromptWindowOrDownload) {
  browser.installed = true;

  const RuntimeCheck result = Ensure();

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.browserFolder, std::nullopt);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(ui.window, nullptr);
  EXPECT_FALSE(downloader.requestedUrl.has_value());
  EXPECT_FALSE(std::filesystem::exists(userDataFolder));
}

TEST_F(RuntimeInstallerTest, FixedModeUsesOnlyTheWebview2FolderAndNeverDownloads) {
  struct Case {
    const char* name;
    std::string folderRuntime;
    bool installedRuntime;
    bool ok;
  };
  const Case cases[] = {
      {"fixed runtime present", "webview2", false, true},
      {"fixed runtime missing", "", false, false},
      {"only an installed runtime", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.shown.clear();
    browser.queries.clear();
    config.distributionMode = DistributionMode::Fixed;
    browser.folderRuntime = c.folderRuntime;
    browser.installed = c.installedRuntime;

    const RuntimeCheck result = Ensure();

    EXPECT_EQ(result.ok, c.ok);
    // One query, for the subfolder: the third case has an installed runtime, and it must be
    // neither looked for nor used.
    EXPECT_EQ(browser.queries, (std::vector<std::optional<std::string>>{"webview2"}));
    if (c.ok) {
      EXPECT_EQ(result.browserFolder, "webview2");
      EXPECT_TRUE(dialogs.shown.empty());
    } else {
      EXPECT_EQ(dialogs.shown,
                (std::vector<ShownMessage>{Failure(
                    "This app is set to \"fixed\" distribution mode, but its web engine failed to "
                    "start. Check that the \"webview2\" subfolder holds arbora-webkit.so and "
                    "that the WebKitGTK 4.1 libraries it needs can be found.")}));
    }
    EXPECT_EQ(ui.window, nullptr);
    EXPECT_FALSE(downloader.requestedUrl.has_value());
  }
}

TEST_F(RuntimeInstallerTest, MissingRuntimeIsDownloadedVerifiedRunAndCheckedAgain) {
  for (const bool folderExists : {false, true}) {
    SCOPED_TRACE(folderExists ? "user data folder exists" : "user data folder is new");
    log.calls.clear();
    dialogs.shown.clear();
    processes.runs.clear();
    // The round before ended with the runtime installed, so it is taken away again; otherwise the
    // second round would stop at the first query.
    browser.installed = false;
    if (folderExists) std::filesystem::create_directory(userDataFolder);
    config.downloadingMessage = "Fetching the runtime";
    config.iconHandle = std::make_shared<fakes::FakeIcon>("icon.png");
    InstallerInstallsRuntime();

    const RuntimeCheck result = Ensure();

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.browserFolder, std::nullopt);
    EXPECT_EQ(dialogs.shown, std::vector<ShownMessage>{Prompt()});
    ASSERT_NE(ui.window, nullptr);
    EXPECT_EQ(ui.window->title, "Fetching the runtime");
    EXPECT_EQ(downloader.requestedDestination, installerPath);
    EXPECT_EQ(processes.runs, (std::vector<fakes::ProcessRun>{{installerPath, userDataFolder}}));
    EXPECT_TRUE(std::filesystem::is_directory(userDataFolder));
    // The order is the point: the window is gone before the file is verified, and the file is
    // verified before it is run. The version query at both ends shows that success comes from
    // looking again.
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "version:installed",
                             "message:" + config.installWebView2Message,
                             "progress-window:created",
                             std::string("download:") + kUrl,
                             "progress-window:destroyed",
                             "trust:" + installerPath,
                             "run:" + installerPath,
                             "version:installed",
                         }));
    EXPECT_EQ(ui.window->live, nullptr) << "the window outlived the install";
    std::filesystem::remove_all(userDataFolder);
  }
}

TEST_F(RuntimeInstallerTest, EachFailedSetupStepIsReportedThenTheFinalFailure) {
  struct Case {
    const char* text;
    std::function<void(InstallerRig&)> breakStep;
  };
  // Creating the data folder fails in the second case because its parent is missing too: only the
  // last level is made.
  const Case cases[] = {
      {"Failed to initialize common controls", [](auto& t) { t.ui.initSucceeds = false; }},
      {"Failed to create user data directory",
       [](auto& t) { t.userDataFolder = (t.temp.Path() / "missing" / "MyGame").string(); }},
      {"Failed to create window", [](auto& t) { t.ui.createSucceeds = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InstallerRig t;
    c.breakStep(t);

    const RuntimeCheck result = t.Ensure();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(t.dialogs.shown,
              (std::vector<ShownMessage>{t.Prompt(), t.Failure(c.text), t.FinalFailure()}));
    EXPECT_FALSE(t.downloader.requestedUrl.has_value());
    EXPECT_TRUE(t.processes.runs.empty());
    // All three steps fail before the message loop is entered to serve the progress window.
    EXPECT_EQ(t.loop.runCount, 0);
  }
}

TEST_F(RuntimeInstallerTest, InstallerThatFailsOrIsNotRunEndsInTheFailureBox) {
  struct Case {
    const char* name;
    bool trusted;
    bool starts;
    bool installs;
    // Whether a run is attempted; the fake records the attempt even when starts is false, as in
    // the second case.
    bool runs;
  };
  const Case cases[] = {
      {"untrusted file is not run", false, true, true, false},
      {"installer does not start", true, false, false, true},
      {"installer installs nothing", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRig t;
    t.trust.trusted = c.trusted;
    t.processes.starts = c.starts;
    // The untrusted case would install the runtime if run, so running it by mistake would turn the
    // result into ok.
    if (c.installs) t.InstallerInstallsRuntime();

    const RuntimeCheck result = t.Ensure();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(t.processes.runs.size(), c.runs ? 1U : 0U);
    // Unlike a failed setup step, none of these adds a box of its own between the prompt and the
    // final one.
    EXPECT_EQ(t.dialogs.shown, (std::vector<ShownMessage>{t.Prompt(), t.FinalFailure()}));
  }
}

TEST(ProgressBarPositionTest, IsThePercentageInSinglePrecisionTruncated) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t total;
    std::optional<int> position;
  };
  // A float steps by 2 from 2^24 upwards, so 22999999 is held as 23000000 and the share comes out
  // as 23, not as 22.999999 cut to 22. A total of 0 gives no position, so nothing is divided by
  // it.
  const Case cases[] = {
      {50, 200, 25},
      {1, 3, 33},
      {0, 1000, 0},
      {200, 200, 100},
      // Double precision would give 22.
      {22999999, 100000000, 23},
      {0, 0, std::nullopt},
      {123, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " of " + std::to_string(c.total));
    EXPECT_EQ(ProgressBarPosition(c.bytes, c.total), c.position);
  }
}

TEST_F(RuntimeInstallerTest, DownloadProgressMovesTheBarOnTheUiThread) {
  // Of these six reports three move the bar: 50 of 200 gives 25, 1 of 3 gives 33 and 3 of 3 gives
  // 100. The repeated 25 and the two with a total of 0 are dropped.
  downloader.progress = {{0, 0}, {50, 200}, {50, 200}, {70, 0}, {1, 3}, {3, 3}};
  InstallerInstallsRuntime();

  Ensure();

  ASSERT_NE(ui.window, nullptr);
  EXPECT_EQ(ui.window->positions, (std::vector<int>{25, 33, 100}));
  // Builds a list of the same length filled with this thread's id, so every update has to have run
  // on the thread that called Ensure.
  EXPECT_EQ(
      ui.window->progressThreads,
      std::vector<std::thread::id>(ui.window->progressThreads.size(), std::this_thread::get_id()));
  EXPECT_EQ(ui.window->closeCount, 1);
}

TEST_F(RuntimeInstallerTest, ClosingTheProgressWindowEarlyStillRunsTheInstaller) {
  downloader.whileDownloading = [this] {
    // The download runs off the loop's thread, so the close is handed to the loop and waited for;
    // the window is gone before the download goes on.
    loop.InvokeSync([this] { ui.window->live->UserClose(); });
  };
  downloader.progress = {{50, 200}, {200, 200}};
  InstallerInstallsRuntime();

  const RuntimeCheck result = Ensure();

  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(ui.window->destroyed);
  // The 25 and 100 reported by the downloader must not reach a window that is already destroyed,
  // and Close must not be called on it either.
  EXPECT_TRUE(ui.window->positions.empty());
  EXPECT_EQ(ui.window->closeCount, 0);
  EXPECT_EQ(processes.runs, (std::vector<fakes::ProcessRun>{{installerPath, userDataFolder}}));
  EXPECT_EQ(dialogs.shown, std::vector<ShownMessage>{Prompt()});
}

TEST_F(RuntimeInstallerTest, ProgressWindowIsCentredAndScaledWithTheBarInset) {
  struct Case {
    int dpi;
    Size screen;
    Rect outer;
    Rect bar;
  };
  // Half the window is taken from half the screen, each cut to a whole number: at 120 dpi 1366 / 2
  // - 375 / 2 = 683 - 187 = 496, where halving the difference of 991 would give 495. The bar's
  // size is the window less a scaled 20: 375 - 25 = 350 wide, so it runs from 13 to 363, which is
  // not the same as 13 off each side.
  const Case cases[] = {
      {96, {1920, 1080}, {810, 495, 1110, 585}, {10, 10, 290, 80}},
      // 1.25: 300 -> 375, 90 -> 113 (rounded up), 10 -> 13, 20 -> 25.
      {120, {1366, 767}, {496, 327, 871, 440}, {13, 13, 363, 101}},
      {144, {1001, 601}, {275, 233, 725, 368}, {15, 15, 435, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dpi " + std::to_string(c.dpi));
    InstallerRig t;
    t.windows.dpi = c.dpi;
    t.ui.screen = c.screen;
    t.InstallerInstallsRuntime();

    t.Ensure();

    ASSERT_NE(t.ui.window, nullptr);
    EXPECT_EQ(t.ui.window->outer, c.outer);
    EXPECT_EQ(t.ui.window->barBounds, c.bar);
  }
}

// Without a download address the engine comes from the distribution, through the package service.
struct PackageRig : InstallerRig {
  // An empty address is what sends EnsureBrowserRuntime to the package service instead of the
  // downloader.
  PackageRig() { url.clear(); }
  std::string Question() const {
    return config.installWebView2Message +
           "\n\nInstall the package libwebkit2gtk-4.1-0 now? Your system may ask for an "
           "administrator's password.";
  }
};

class PackageServiceTest : public ::testing::Test, public PackageRig {};

TEST_F(PackageServiceTest, AnAcceptedInstallRunsThroughTheServiceWithProgressThenChecksAgain) {
  // The repeated 0 is dropped, and so is 101, which lies outside the range of a percentage; 0, 40
  // and 100 remain.
  packages.progress = {0, 0, 40, 101, 100};
  packages.onInstall = [this] { browser.installed = true; };

  const RuntimeCheck result = Ensure();

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(dialogs.asked,
            (std::vector<ShownMessage>{{Question(), config.title, MessageIcon::Information}}));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(packages.installed, std::vector<std::string>{"libwebkit2gtk-4.1-0"});
  ASSERT_NE(ui.window, nullptr);
  EXPECT_EQ(ui.window->positions, (std::vector<int>{0, 40, 100}));
  EXPECT_EQ(ui.window->closeCount, 1);
  EXPECT_FALSE(downloader.requestedUrl.has_value());
  // There are no trust or run entries: the service does the installing, and the window is gone
  // before the engine is looked for again.
  EXPECT_EQ(log.calls, (std::vector<std::string>{
                           "version:installed", "question:" + Question(), "progress-window:created",
                           "install-package:libwebkit2gtk-4.1-0", "progress-window:destroyed",
                           "version:installed"}));
}

TEST_F(PackageServiceTest, EveryWayWithoutAnInstalledEngineEndsInOneBoxSayingWhatToInstall) {
  struct Case {
    const char* name;
    std::function<void(PackageRig&)> arrange;
    // False when there is nothing to offer: no service is available, or no package is known for
    // the distribution.
    bool asks;
    bool installs;
    std::string text;
  };
  // The first part of every expected text; the service's words follow when it gave a reason, then
  // what to install.
  const std::string failed = kDefaultInstallWebView2FailedMessage;
  const Case cases[] = {
      {"the player says no", [](auto& t) { t.dialogs.answerYes = false; }, true, false,
       failed + kDebianHowTo},
      {"the password dialog is dismissed",
       [](auto& t) {
         t.packages.result = {PackageInstallOutcome::Declined, "Not authorized"};
       },
       true, true, failed + " The package service said: Not authorized." + kDebianHowTo},
      {"the service fails",
       [](auto& t) {
         t.packages.result = {PackageInstallOutcome::Failed, "no network"};
       },
       true, true, failed + " The package service said: no network." + kDebianHowTo},
      {"the service reports success but the engine is still missing", [](auto&) {}, true, true,
       failed + kDebianHowTo},
      {"no package service", [](auto& t) { t.packages.available = false; }, false, false,
       failed + kDebianHowTo},
      {"Fedora without a package service",
       [](auto& t) {
         t.packages.available = false;
         t.packages.osRelease = "NAME=Fedora\nID=fedora\n";
       },
       false, false,
       failed + " Install the package webkit2gtk4.1 with your system's package manager (sudo "
                "dnf install webkit2gtk4.1), then run the app again."},
      {"a distribution nobody knows", [](auto& t) { t.packages.osRelease = "ID=plan9\n"; }, false,
       false,
       failed + " Install WebKitGTK 4.1 (the library libwebkit2gtk-4.1.so.0) with your system's "
                "package manager, then run the app again."},
      {"no os-release at all", [](auto& t) { t.packages.osRelease.clear(); }, false, false,
       failed + " Install WebKitGTK 4.1 (the library libwebkit2gtk-4.1.so.0) with your system's "
                "package manager, then run the app again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageRig t;
    c.arrange(t);

    const RuntimeCheck result = t.Ensure();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(t.dialogs.asked.size(), c.asks ? 1U : 0U);
    EXPECT_EQ(t.packages.installed.size(), c.installs ? 1U : 0U);
    // One box, even when the service failed, since its words are put into the final message rather
    // than a box of their own.
    EXPECT_EQ(t.dialogs.shown, std::vector<ShownMessage>{t.Failure(c.text)});
    for (const auto& shown : t.dialogs.shown) EXPECT_EQ(shown.text.find("will"), std::string::npos);
    EXPECT_FALSE(t.downloader.requestedUrl.has_value());
    EXPECT_TRUE(t.processes.runs.empty());
  }
}

TEST(FixedRuntimeMessage, NamesTheMissingOrOldLibraryAndWhatToDo) {
  using Kind = RuntimeProblem::Kind;
  const std::string base = kFixedRuntimeMissingMessage;
  struct Case {
    const char* name;
    std::optional<RuntimeProblem> problem;
    std::vector<std::string> says;
  };
  // The loader's text picks the advice: the name before the first colon is the missing library,
  // unless it is the module's own path, and a "version ... not found" text points to a library
  // that is there but too old.
  const Case cases[] = {
      {"nothing known", std::nullopt, {}},
      {"a library neither shipped nor the system's",
       RuntimeProblem{Kind::ModuleBroken, "webview2/arbora-webkit.so",
                      "libgcrypt.so.20: cannot open shared object file: No such file or directory"},
       {"The library libgcrypt.so.20 is missing", "install it with the system's package manager",
        "install the game again"}},
      {"the module itself",
       RuntimeProblem{Kind::ModuleBroken, "webview2/arbora-webkit.so",
                      "webview2/arbora-webkit.so: cannot open shared object file: No such file"},
       {"webview2/arbora-webkit.so itself is missing: unpack or install the game again."}},
      {"a system library too old",
       RuntimeProblem{Kind::ModuleBroken, "webview2/arbora-webkit.so",
                      "/lib/libc.so.6: version `GLIBC_2.35' not found (required by x.so)"},
       {"too old for the web engine", "GLIBC_2.35", "update the system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FixedRuntimeMessage(c.problem);
    EXPECT_TRUE(text.starts_with(base)) << text;
    if (c.says.empty()) {
      EXPECT_EQ(text, base);
    }
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
}

TEST_F(PackageServiceTest, ABrokenModuleIsReportedWithItsFileAndReasonAndNothingIsInstalled) {
  // The download route and the package route have to stop in the same way, before either asks or
  // fetches.
  for (const bool withDownload : {false, true}) {
    SCOPED_TRACE(withDownload ? "download configured" : "package service");
    PackageRig t;
    if (withDownload) t.url = kUrl;
    t.browser.problem = RuntimeProblem{RuntimeProblem::Kind::ModuleBroken, "/app/arbora-webkit.so",
                                       "libgone.so: cannot open shared object file"};

    const RuntimeCheck result = t.Ensure();

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(t.dialogs.asked.empty());
    EXPECT_EQ(t.dialogs.shown,
              std::vector<ShownMessage>{t.Failure(
                  "This app cannot start: its web engine module /app/arbora-webkit.so could not "
                  "be loaded (libgone.so: cannot open shared object file). Installing the web "
                  "engine will not mend this; reinstall the app.")});
    EXPECT_EQ(t.diagnostics.str(),
              "arbora: /app/arbora-webkit.so: libgone.so: cannot open shared object file\n");
    EXPECT_TRUE(t.packages.installed.empty());
    EXPECT_FALSE(t.downloader.requestedUrl.has_value());
  }
}

TEST_F(PackageServiceTest, AMissingEngineLibraryStillOffersTheInstall) {
  // The kind makes the difference: EngineMissing can be cured by installing the package, while
  // ModuleBroken above ends at once. The reason is still written to diagnostics.
  browser.problem = RuntimeProblem{RuntimeProblem::Kind::EngineMissing, "/app/arbora-webkit.so",
                                   "libwebkit2gtk-4.1.so.0: cannot open shared object file"};
  packages.onInstall = [this] { browser.installed = true; };

  EXPECT_TRUE(Ensure().ok);
  EXPECT_EQ(packages.installed, std::vector<std::string>{"libwebkit2gtk-4.1-0"});
  EXPECT_NE(diagnostics.str().find("libwebkit2gtk-4.1.so.0"), std::string::npos);
}

}  // namespace
}  // namespace arbora
