/*
 * Runs the start-up function RunArbora with real files in temporary folders and fakes for the
 * system, dialogs, window, message loop, browser and installer. A test writes package.json and
 * perhaps a bundle below the app folder, sets flags on the fakes, calls Run, then checks the exit
 * code, the boxes shown, the diagnostics text and the call log. The fakes share one log, so
 * positions in it give the order of steps across them. Log and boxes pile up over repeated runs
 * within a test, while the diagnostics text is reset for each run. The data-folder message, the
 * app-folder cut and the path cache are tested by direct calls.
 */
#include "arbora/startup/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arbora/posix/posix_confined_folders.h"
#include "arbora/posix/posix_file_system.h"
#include "arbora/posix/posix_handles.h"
#include "fakes/bundle_bytes.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_installer.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

using fakes::CallLog;

// The smallest valid bundle: one file, a.txt, holding "abc".
const std::string kBundle = std::string(
    "arbd\0\0\0\0\0\0\0\x10\0\0\0\0"
    "blob\0\0\0\0\0\0\0\x03"
    "abc"
    "fdir\0\0\0\0\0\0\0\x2E"
    "\0\0\0\x01"
    "\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\x03"
    "\0\0\0\0\0\0\0\0"
    "\0"
    "\0\0\0\x05"
    "a.txt",
    89);

// Logs the runtime check, so its place in the start-up order can be asserted.
class LoggingRuntime final : public BrowserRuntime {
 public:
  // Keeps references, so both the wrapped runtime and the log must outlive this object.
  LoggingRuntime(BrowserRuntime& real, CallLog& log) : real_(real), log_(log) {}
  std::optional<std::string> GetAvailableBrowserVersion(
      const std::optional<std::string>& folder) override {
    // The entry is added before the call is forwarded, so anything the wrapped runtime logs while
    // answering comes after it.
    log_.Add("runtime-check");
    return real_.GetAvailableBrowserVersion(folder);
  }
  // Forwards without an entry of its own; the "create-environment" entry that tests look for is
  // not added here.
  void CreateEnvironment(const std::optional<std::string>& folder, const std::string& userData,
                         const EnvironmentOptions& options,
                         EnvironmentCreatedHandler handler) override {
    real_.CreateEnvironment(folder, userData, options, std::move(handler));
  }

 private:
  BrowserRuntime& real_;
  CallLog& log_;
};

// Holds one app folder, one data folder and one set of fakes per test. Tests change the fakes'
// public fields between calls to Run, and those changes stay in force for later runs in the same
// test.
class StartupTest : public testing::Test {
 protected:
  StartupTest() {
    // Start-up finds package.json, www/ and Trellis.so beside this path, so moving it moves the
    // whole app. The data home goes to a second temporary folder, which keeps saved data apart
    // from the app's files.
    system.executablePath = app.Slashed() + "arbora";
    system.knownFolders[KnownFolder::LocalAppData] = data.Path().string();
  }

  // Performs one complete start-up and returns its exit code. Neither the log nor the list of
  // shown boxes is emptied here, so a test that calls this twice must clear them itself before it
  // counts boxes or compares positions.
  int Run() {
    // The members are filled by position, so this list must keep the order in which Platform
    // declares them.
    const Platform platform{files, system,     dialogs, libraries, windows,  loop,   runtime,
                            ui,    downloader, trust,   processes, packages, folders};
    // Drops the previous run's text, which lets tests compare the whole stream with what a single
    // run should print.
    diagnostics.str("");
    return RunArbora(platform, StartupSettings{"https://example.invalid/runtime", &diagnostics});
  }

  // Plain concatenation onto a path that already ends in a slash, so the relative part must not
  // begin with one.
  std::string AppPath(const std::string& relative) const { return app.Slashed() + relative; }
  // Gives the texts in the order the boxes appeared. Comparing the result with a one-element
  // vector therefore checks both the wording and that no second box was shown.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : dialogs.shown) texts.push_back(shown.text);
    return texts;
  }

  fakes::TempFolder app;
  fakes::TempFolder data;
  // Declared before the fakes that take its address, since members are constructed in declaration
  // order and destroyed in reverse.
  CallLog log;
  PosixFileSystem realFiles;
  PosixConfinedFolders folders;
  // Wraps the real file system: contents and error reasons come from the disk, while reads and
  // mappings are also logged and counted.
  fakes::LoggingFileSystem files{realFiles, &log};
  fakes::FakeSystemServices system{&log};
  fakes::FakeDialogs dialogs{&log};
  fakes::FakeLibraryLoader libraries{&log};
  fakes::FakeWindowSystem windows{&log};
  fakes::FakeMessageLoop loop{&log};
  fakes::FakeBrowserRuntime browser{&log};
  // Must stay below browser and log, whose references it stores. Platform receives this wrapper,
  // and tests set up results and inspect requests on browser directly.
  LoggingRuntime runtime{browser, log};
  fakes::FakeInstallerUi ui{&log};
  fakes::FakeDownloader downloader{&log};
  fakes::FakeTrustVerifier trust{&log};
  fakes::FakeProcessLauncher processes{&log};
  fakes::FakePackageInstaller packages{&log};
  std::ostringstream diagnostics;
};

TEST_F(StartupTest, AMissingOrEmptyPackageIsReportedBeforeTheRuntimeCheck) {
  for (const bool emptyFile : {false, true}) {
    // The first pass leaves the file missing and the second creates it with no bytes; both must
    // end in the same box.
    if (emptyFile) app.Write("package.json", "");
    log.calls.clear();
    dialogs.shown.clear();
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0],
              (fakes::ShownMessage{kPackageLoadFailed, "Arbora", MessageIcon::Error}));
    // The package is needed before anything else, so a failure here must leave the browser runtime
    // unasked and the window unmade.
    EXPECT_FALSE(log.Contains("runtime-check"));
    EXPECT_FALSE(log.Contains("create-window"));
  }
}

// The system's reason reaches the developer: a package beside an app whose folder path leaves
// no room for the file's name is there, but its path is longer than the system takes.
TEST_F(StartupTest, NamesWhyThePackageCouldNotBeRead) {
  // Builds nested folders until the path with its trailing slash is exactly 4088 bytes. Each step
  // adds up to 200 letters and a slash, and the last is shortened to fit: at 4000 bytes it adds 87
  // letters and the slash. The folder's own path fits Linux's limit of 4096 bytes, but adding the
  // 12 bytes of "package.json" gives 4100, which does not.
  std::string deep = app.Slashed();
  while (deep.size() < 4088) {
    deep += std::string(std::min<std::size_t>(200, 4088 - deep.size() - 1), 'd') + '/';
    std::filesystem::create_directory(deep);
  }
  deep.pop_back();
  ASSERT_EQ(deep.size(), 4087u);
  // Opened so that the file can be created and later removed by its short name relative to this
  // descriptor; its full path would be refused.
  const UniqueFd folder(::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  const UniqueFd package(
      ::openat(folder.get(), "package.json", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(package.valid());
  const std::string json = R"({"name":"game"})";
  ASSERT_EQ(::write(package.get(), json.data(), json.size()), static_cast<ssize_t>(json.size()));
  // A folder under the package's name can be opened but not read as a file, which gives the second
  // case its different reason.
  std::filesystem::create_directory(AppPath("package.json"));

  const struct {
    std::string appFolder;
    std::string line;
  } cases[] = {
      {deep + "/", deep + "/package.json: cannot be read: File name too long"},
      {app.Slashed(), AppPath("package.json") + ": cannot be read: Is a directory"},
  };
  for (const auto& c : cases) {
    // Moves the app: the folder is taken from the executable's path, so package.json is looked for
    // in c.appFolder.
    system.executablePath = c.appFolder + "arbora";
    EXPECT_EQ(Run(), 1);
    // Compares the whole stream, so the path and the system's reason must appear in a single line
    // with nothing else printed.
    EXPECT_EQ(diagnostics.str(), "arbora: " + c.line + "\n");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kPackageLoadFailed});
    dialogs.shown.clear();
  }
  // Removing the temporary folder walks it by full paths, which this file's would not fit.
  ::unlinkat(folder.get(), "package.json", 0);
}

// The three texts fail for different reasons: no name, a trailing comma that JSON forbids, and a
// content mode that is neither "bundle" nor "remote". The user sees the same box for each of them.
TEST_F(StartupTest, AnUnparsablePackageShowsTheParseBox) {
  for (const char* text :
       {"{}", "{\"name\":\"x\",}", "{\"name\":\"x\",\"settings\":{\"content-mode\":\"web\"}}"}) {
    app.Write("package.json", text);
    dialogs.shown.clear();
    EXPECT_EQ(Run(), 1) << text;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kPackageParseFailed}) << text;
    EXPECT_FALSE(log.Contains("runtime-check"));
  }
}

TEST_F(StartupTest, TellsTheDeveloperOnTheDiagnosticsStreamWhatIsWrongWithThePackage) {
  // An unset package means that no file is written, as opposed to an empty one. Each entry in
  // lines is the start of an expected line without its "arbora: " prefix.
  struct Case {
    const char* name;
    std::optional<std::string> package;
    int exitCode;
    std::vector<std::string> lines;
  };
  const std::string path = AppPath("package.json");
  const Case cases[] = {
      {"missing", std::nullopt, 1, {path + ": cannot be read: No such file or directory"}},
      {"empty", "", 1, {path + ": empty"}},
      {"syntax",
       "{\n  \"name\": \"game\"\n  \"window\": {}\n}",
       1,
       {path + ": parse error at line 3, column 10: syntax error while parsing object - "
               "unexpected string literal; expected '}'"}},
      {"value",
       R"({"name":"game","settings":{"content-mode":"Remote"}})",
       1,
       {path + R"(: settings.content-mode: "Remote" is neither "bundle" nor "remote")"}},
      {"misspelt key before a missing name",
       R"({"nmae":"game"})",
       1,
       {path + R"(: warning: nmae: unknown key, ignored (did you mean "name"?))",
        path + ": name: missing"}},
      {"climbing name",
       R"({"name":"../../evil"})",
       1,
       {path + R"(: name: "../../evil" is not a single folder name)"}},
      {"warnings only",
       R"({"name":"game","windw":{},"window":{"width":"800"}})",
       0,
       {path + R"(: warning: windw: unknown key, ignored (did you mean "window"?))",
        path + ": warning: window.width: should be a number, not a string; the default is used"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a package; removing a file that is not there is no error, which the
    // first pass depends on.
    std::filesystem::remove(path);
    if (c.package) app.Write("package.json", *c.package);
    EXPECT_EQ(Run(), c.exitCode);
    std::istringstream output(diagnostics.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(lines.size(), c.lines.size()) << diagnostics.str();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // It lets the end of a parser message vary without failing the case.
      EXPECT_EQ(lines[i].rfind("arbora: " + c.lines[i], 0), 0u) << lines[i];
    }
  }
}

TEST_F(StartupTest, RunsEveryStepInOrderAndReturnsTheLoopsExitCode) {
  app.Write("package.json", R"({"name":"game","window":{"title":"My Game"}})");
  app.Write("www/assets.dat", kBundle);
  // Stands in for the user closing the window: once the loop runs, the window's sink hears of the
  // destruction, which must lead to the "loop:quit" entry.
  loop.whileRunning.push_back([&] { windows.sink->OnDestroy(); });

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dialogs.shown.empty());
  const std::vector<std::string> order = {"read:" + AppPath("package.json"),
                                          "prepare-folder:" + data.Path().string() + "/game",
                                          "runtime-check",
                                          "map:" + AppPath("www/assets.dat"),
                                          "load:" + AppPath("Trellis.so"),
                                          "has-display",
                                          "create-window",
                                          "create-environment",
                                          "loop:run",
                                          "loop:quit"};
  // Starts below index 0 so that the first step may be the very first entry. Only the relative
  // order is checked; other entries may lie between the listed steps.
  int previous = -1;
  for (const auto& step : order) {
    const int index = log.IndexOf(step);
    EXPECT_GT(index, previous) << step;
    previous = index;
  }
  ASSERT_TRUE(windows.createdWith);
  // The title comes from window.title here, not from the app's name. The frame and the size are
  // not given in the package, so the values checked below are the defaults.
  EXPECT_EQ(windows.createdWith->title, "My Game");
  EXPECT_EQ(windows.createdWith->decoration, Decoration::Resizable);
  // The client area, at 96 DPI.
  EXPECT_EQ(windows.createdWith->width, 1024);
  EXPECT_EQ(windows.createdWith->height, 768);
  EXPECT_FALSE(log.Contains("window:show")) << "the window stays hidden until the page loads";
  ASSERT_EQ(browser.requests.size(), 1u);
  // The browser's data goes into a folder named after the app below the data home, the same one
  // that was prepared before the runtime check.
  EXPECT_EQ(browser.requests[0].userDataFolder, data.Path().string() + "/game");
  // With no distribution mode in the package, no browser folder is passed on.
  EXPECT_FALSE(browser.requests[0].browserFolder);
}

TEST_F(StartupTest, ADefectiveBundleIsReportedAfterTheRuntimeCheckAndStartUpGoesOn) {
  struct Case {
    const char* name;
    std::string bundle;
  };
  // The first bundle differs in its four-byte tag alone. The last keeps 40 of 89 bytes: header and
  // blob chunk take 16 + 15 = 31, so the cut falls inside the 12-byte head of the directory chunk.
  for (const auto& [name, bundle] :
       {Case{"wrong magic", "xxxx" + kBundle.substr(4)}, Case{"zero bytes cannot be mapped", ""},
        Case{"truncated", kBundle.substr(0, 40)}}) {
    SCOPED_TRACE(name);
    log.calls.clear();
    dialogs.shown.clear();
    app.Write("package.json", R"({"name":"game"})");
    app.Write("www/assets.dat", bundle);
    // A bad bundle is reported but is not fatal: the exit code stays 0 and the loop still runs.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kBundleReadFailed});
    EXPECT_EQ(diagnostics.str().rfind("arbora: " + AppPath("www/assets.dat") + ": ", 0), 0u)
        << diagnostics.str();
    // The box's place in the shared log shows when it appeared: after the runtime check and before
    // the library is loaded.
    const int box = log.IndexOf(std::string("message:") + kBundleReadFailed);
    EXPECT_GT(box, log.IndexOf("runtime-check"));
    EXPECT_LT(box, log.IndexOf("load:" + AppPath("Trellis.so")));
    EXPECT_TRUE(log.Contains("loop:run"));
  }
}

// The bundle is looked for at www/assets.dat. One lying beside package.json must not even be
// mapped, so its invalid contents cause no box.
TEST_F(StartupTest, ABundleOutsideTheContentFolderIsIgnored) {
  app.Write("package.json", R"({"name":"game"})");
  app.Write("assets.dat", "not a bundle");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(files.mapCalls, 0);
}

TEST_F(StartupTest, WindowFailuresEndStartUpWithTheirBoxes) {
  app.Write("package.json", R"({"name":"game"})");
  // A missing display is found before any attempt to create the window and ends in the box for
  // window-class registration.
  windows.hasDisplay = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kRegisterClassFailed});
  EXPECT_FALSE(log.Contains("create-window"));

  // The boxes are cleared but not the log, so the last check covers both runs: the loop was
  // entered in neither.
  dialogs.shown.clear();
  windows.hasDisplay = true;
  windows.createSucceeds = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kCreateWindowFailed});
  EXPECT_FALSE(log.Contains("loop:run"));
}

TEST_F(StartupTest, AnIconThatCannotBeLoadedLeavesTheWindowWithoutOne) {
  app.Write("package.json", R"({"name":"game","window":{"icon":"icons/app.png"}})");
  // No such image is written to disk; whether the icon loads is decided by the fake's
  // iconFileLoads flag, which the second run turns off.
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(log.Contains("icon:" + AppPath("icons/app.png")));
  ASSERT_TRUE(windows.createdWith && windows.createdWith->icon);

  log.calls.clear();
  windows.iconFileLoads = false;
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(windows.createdWith);
  // The window is still created and the exit code stays 0; a failed icon costs no more than the
  // icon.
  EXPECT_EQ(windows.createdWith->icon, nullptr);
}

// A window without a caption is made without a frame from the start and keeps its size.
TEST_F(StartupTest, TheWindowsFrameFollowsCaptionAndResizable) {
  struct Case {
    const char* window;
    Decoration decoration;
  };
  // Both cases give a size, which must arrive unchanged whichever frame is chosen: no caption
  // means no frame at all, and a window that is not resizable keeps a fixed one.
  for (const auto& c :
       {Case{R"({"caption":false,"width":640,"height":480})", Decoration::None},
        Case{R"({"resizable":false,"width":640,"height":480})", Decoration::FixedSize}}) {
    SCOPED_TRACE(c.window);
    app.Write("package.json", std::string(R"({"name":"game","window":)") + c.window + "}");
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(windows.createdWith);
    EXPECT_EQ(windows.createdWith->decoration, c.decoration);
    EXPECT_EQ(windows.createdWith->width, 640);
    EXPECT_EQ(windows.createdWith->height, 480);
  }
}

TEST_F(StartupTest, AnIconMissingOnDiskIsTakenFromTheBundle) {
  struct Case {
    const char* name;
    const char* icon;
    bool onDisk;
    std::string expected;  // the window's icon's source; empty for none
  };
  // Names in the bundle are relative to www, so the package's "www/img/icon.png" is found as
  // "img/icon.png". Without that prefix an icon path cannot refer to the bundle, which is the
  // third case.
  app.Write("www/assets.dat", fakes::MakeBundle({{"img/icon.png", "png bytes"}}));
  for (const auto& c : {Case{"from the bundle", "www/img/icon.png", false, "data:png bytes"},
                        Case{"disk wins", "www/img/icon.png", true, AppPath("www/img/icon.png")},
                        Case{"outside the content folder", "img/icon.png", false, ""},
                        Case{"in neither", "www/img/other.png", false, ""}}) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    // Simulates the icon's presence on disk through the fake; no image file is written for any
    // case.
    windows.iconFileLoads = c.onDisk;
    app.Write("package.json",
              std::string(R"({"name":"game","window":{"icon":")") + c.icon + "\"}}");
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(windows.createdWith);
    const auto* icon = static_cast<const fakes::FakeIcon*>(windows.createdWith->icon.get());
    EXPECT_EQ(icon == nullptr ? "" : icon->source, c.expected);
    // Both sides are booleans: the diagnostics must mention window.icon exactly when the window
    // ends up without an icon.
    EXPECT_EQ(diagnostics.str().find("window.icon") != std::string::npos, c.expected.empty())
        << diagnostics.str();
    // Applies when the image came out of the bundle. Its bytes can be had only once the bundle is
    // mapped, and the icon must be ready before the window is created with it.
    if (log.Contains("icon-data:png bytes")) {
      EXPECT_GT(log.IndexOf("icon-data:png bytes"),
                log.IndexOf("map:" + AppPath("www/assets.dat")));
      EXPECT_LT(log.IndexOf("icon-data:png bytes"), log.IndexOf("create-window"));
    }
  }
}

TEST_F(StartupTest, ADataFolderThatCannotHoldSavesEndsStartUpBeforeTheEngineIsAsked) {
  app.Write("package.json", R"({"name":"game"})");
  // The data home is a file, so the app's folder cannot be made below it.
  data.Write("share", "");
  // The app's folder would be share/game, but share is a regular file. Start-up must name the path
  // that is in the way as well as the folder it wanted.
  system.knownFolders[KnownFolder::LocalAppData] = data.Slashed() + "share";

  EXPECT_EQ(Run(), 1);

  const std::string folder = data.Slashed() + "share/game";
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"This app keeps its saved games and settings in " + folder +
                                     ", but " + data.Slashed() +
                                     "share is a file, not a folder. Move the file away, or set "
                                     "HOME to your home folder, then run the app again."});
  EXPECT_EQ(dialogs.shown[0].caption, "Arbora");
  EXPECT_EQ(diagnostics.str(), "arbora: " + data.Slashed() + "share: it is a file\n");
  EXPECT_FALSE(log.Contains("runtime-check"));
  EXPECT_FALSE(log.Contains("create-environment"));
}

// Passes hand-made check results straight to DataFolderMessage, so a full or read-only disk is not
// needed. In the first case the path in the check is /h, a folder above the one wanted, and the
// text must name that one as the obstacle.
TEST(DataFolderMessageTest, SaysWhatIsWrongAndWhatToDo) {
  using State = FolderCheck::State;
  struct Case {
    FolderCheck check;
    std::string text;
  };
  const std::string where = "This app keeps its saved games and settings in /h/.local/share/g, ";
  const Case cases[] = {
      {{State::CannotCreate, "/h", "Permission denied"},
       where + "but /h does not exist and cannot be created (Permission denied). Check that your "
               "home folder exists and belongs to you (or set HOME to it), then run the app "
               "again."},
      {{State::ReadOnly, "/h/.local/share/g", "Read-only file system"},
       where + "but that folder is read-only (Read-only file system). Make it writable for your "
               "user, then run the app again."},
      {{State::Full, "/h/.local/share/g", "No space left on device"},
       where + "but the disk it is on is full (No space left on device). Free some space, then "
               "run the app again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check.reason);
    EXPECT_EQ(DataFolderMessage("/h/.local/share/g", c.check), c.text);
  }
}

TEST_F(StartupTest, AMissingFixedRuntimeEndsStartUpBeforeTheWindow) {
  app.Write("package.json", R"({"name":"game","settings":{"distribution-mode":"fixed"}})");
  // Leaves the fixed runtime without a version. As the package asks for the fixed distribution,
  // start-up ends there with one box and maps no bundle.
  browser.fixedVersion.reset();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_FALSE(log.Contains("map:" + AppPath("www/assets.dat")));
  EXPECT_FALSE(log.Contains("create-window"));
}

}  // namespace
}  // namespace arbora

namespace arbora {
namespace {

// The slash is kept, so a file name can be appended directly and "/arbora" gives "/". A path
// without any slash comes back whole rather than empty.
TEST(AppFolderTest, CutsAfterTheLastSlashOrKeepsAPathWithout) {
  EXPECT_EQ(AppFolderFromExePath("/opt/game/arbora"), "/opt/game/");
  EXPECT_EQ(AppFolderFromExePath("/arbora"), "/");
  EXPECT_EQ(AppFolderFromExePath("arbora"), "arbora");
  EXPECT_EQ(AppFolderFromExePath(""), "");
}

// The second Get must return the same path without another call to the system, which the fake's
// counter shows.
TEST(ExePathCacheTest, AsksTheSystemOnce) {
  fakes::FakeSystemServices system;
  ExePathCache cache;
  EXPECT_EQ(cache.Get(system), "/opt/app/arbora");
  EXPECT_EQ(cache.Get(system), "/opt/app/arbora");
  EXPECT_EQ(system.executablePathCalls, 1);
}

}  // namespace
}  // namespace arbora
