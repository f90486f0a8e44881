// Recording, scriptable fakes of the general ports. Every fake can share one CallLog so that a
// test can assert the order of calls across ports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arbora/platform/dialogs.h"
#include "arbora/platform/file_system.h"
#include "arbora/platform/library.h"
#include "arbora/platform/message_loop.h"
#include "arbora/platform/system.h"
#include "arbora/platform/window.h"

namespace arbora::fakes {

// Collects calls as plain text in the order they happen. The fakes hold a raw pointer to it and
// skip logging when that is null, so a log must outlive the fakes that share it, including
// libraries that log their unloading.
struct CallLog {
  std::vector<std::string> calls;
  void Add(std::string call) { calls.push_back(std::move(call)); }
  // Index of the first call equal to `call`, or -1.
  int IndexOf(const std::string& call) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == call) return static_cast<int>(i);
    }
    return -1;
  }
  // Worth checking next to an order test: a missing call has index -1, so IndexOf(a) < IndexOf(b)
  // also holds when a never happened and b did.
  bool Contains(const std::string& call) const { return IndexOf(call) >= 0; }
};

// The defaulted equality lets a test compare a whole list of messages at once, icon included.
struct ShownMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
  bool operator==(const ShownMessage&) const = default;
};

class FakeDialogs final : public Dialogs {
 public:
  explicit FakeDialogs(CallLog* log = nullptr) : log_(log) {}
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    // Recorded before `onShow` runs, so the callback already finds its own message here. A box
    // opened from inside the callback is listed after this one.
    shown.push_back({text, caption, icon});
    if (log_ != nullptr) log_->Add("message:" + text);
    if (onShow) onShow(text);
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    // The question carries no icon of its own; Information only fills the field, and expected
    // values in tests must use it too.
    asked.push_back({text, caption, MessageIcon::Information});
    if (log_ != nullptr) log_->Add("question:" + text);
    return answerYes;
  }
  std::vector<ShownMessage> shown;
  std::vector<ShownMessage> asked;
  bool answerYes = true;
  // Runs while the box is "open", e.g. to simulate what the user does meanwhile.
  std::function<void(const std::string&)> onShow;

 private:
  CallLog* log_;
};

class FakeSystemServices final : public SystemServices {
 public:
  explicit FakeSystemServices(CallLog* log = nullptr) : log_(log) {}
  std::string ExecutablePath() override {
    // Counted so that a test can tell whether a caller asks again or keeps the path.
    ++executablePathCalls;
    return executablePath;
  }
  std::string KnownFolderPath(KnownFolder folder) override {
    const auto it = knownFolders.find(folder);
    // A folder the test didn't script comes back as an empty string, so callers can be tried
    // without a known folder.
    return it == knownFolders.end() ? std::string() : it->second;
  }
  void SetEnvironmentVariable(const std::string& name, const std::string& value) override {
    // Changes only this map; the environment of the test process stays as it was. The log gets the
    // name without the value, so values are checked here.
    environment[name] = value;
    if (log_ != nullptr) log_->Add("setenv:" + name);
  }
  void OpenExternally(const std::string& uri) override { opened.push_back(uri); }
  void ReportToDeveloper(const std::string& line) override { reports.push_back(line); }

  std::string executablePath = "/opt/app/arbora";
  int executablePathCalls = 0;
  std::map<KnownFolder, std::string> knownFolders;
  std::map<std::string, std::string> environment;
  std::vector<std::string> opened;
  std::vector<std::string> reports;

 private:
  CallLog* log_;
};

// A library whose exports are plain pointers chosen by the test.
class FakeSharedLibrary final : public SharedLibrary {
 public:
  FakeSharedLibrary(std::map<std::string, void*> symbols, CallLog* log, std::string path)
      : symbols_(std::move(symbols)), log_(log), path_(std::move(path)) {}
  // Logs the moment the owner lets the library go, so a test can assert that it stayed loaded
  // until the last use of its exports.
  ~FakeSharedLibrary() override {
    if (log_ != nullptr) log_->Add("unload:" + path_);
  }
  void* Symbol(const char* name) const override {
    // The lookup builds a std::string from `name`, which therefore must not be null. An export
    // scripted as null looks the same as a missing one.
    const auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, void*> symbols_;
  CallLog* log_;
  std::string path_;
};

class FakeLibraryLoader final : public LibraryLoader {
 public:
  explicit FakeLibraryLoader(CallLog* log = nullptr) : log_(log) {}
  std::unique_ptr<SharedLibrary> Load(const std::string& path) override {
    // Logged before the lookup, so failed attempts appear too and the order in which paths were
    // tried can be checked.
    if (log_ != nullptr) log_->Add("load:" + path);
    const auto it = libraries.find(path);
    if (it == libraries.end()) return nullptr;
    // Gets its own copy of the exports: later edits to `libraries` don't reach a loaded library,
    // and each load has its own unload entry.
    return std::make_unique<FakeSharedLibrary>(it->second, log_, path);
  }
  // Path -> exports of the library found there.
  std::map<std::string, std::map<std::string, void*>> libraries;

 private:
  CallLog* log_;
};

// Remembers where the icon came from, a file path or "data:" followed by the image bytes, so a
// test can tell which source was used.
struct FakeIcon final : Icon {
  explicit FakeIcon(std::string from) : source(std::move(from)) {}
  std::string source;
};

// One placement change, as the window commands asked for it.
struct PlacementCall {
  enum Kind { Move, Resize } kind;
  Rect rect;  // Move: left and top; Resize: right and bottom are the client size
  // Compares the unused fields as well, and the window sets those to zero: Resize(800, 600) is
  // recorded as {Resize, {0, 0, 800, 600}}.
  bool operator==(const PlacementCall&) const = default;
};

// Clamps a 64-bit sum to the 32-bit range: 2147483647 + 1024 gives 2147483647, where 32-bit signed
// arithmetic would overflow.
inline std::int32_t Saturated(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Keeps a simple model of the window's placement and records the other requests. It has no link to
// the event sink, so moving or closing it raises no event; the test sends events itself through
// FakeWindowSystem::sink.
class FakeNativeWindow final : public NativeWindow {
 public:
  explicit FakeNativeWindow(CallLog* log = nullptr) : log_(log) {}
  NativeWindowHandle Handle() override { return this; }
  void SetTitle(const std::string& newTitle) override { title = newTitle; }
  void Show() override {
    ++showCount;
    Log("window:show");
  }
  void ShowState(ShowCommand command) override { showStates.push_back(command); }
  Rect GetClientRect() override { return clientRect; }
  // Any 32-bit values arrive here; the far ends saturate.
  void Move(std::int32_t x, std::int32_t y) override {
    positions.push_back({PlacementCall::Move, {x, y, 0, 0}});
    // Both extents are taken before the rectangle is overwritten, and in 64 bits because right
    // minus left can exceed 32. From the default rectangle the width is 1024 and the height 768,
    // so Move(300, 200) gives {300, 200, 1324, 968}.
    const std::int64_t width = std::int64_t{windowRect.right} - windowRect.left;
    const std::int64_t height = std::int64_t{windowRect.bottom} - windowRect.top;
    windowRect = {x, y, Saturated(x + width), Saturated(y + height)};
  }
  void Resize(std::int32_t width, std::int32_t height) override {
    positions.push_back({PlacementCall::Resize, {0, 0, width, height}});
    // The top-left corner stays put: Resize(800, 600) on the default rectangle gives right 900 and
    // bottom 650. `clientRect` doesn't follow; a test that needs the new size there sets it.
    windowRect.right = Saturated(std::int64_t{windowRect.left} + width);
    windowRect.bottom = Saturated(std::int64_t{windowRect.top} + height);
  }
  void BringToForeground() override { ++foregroundCount; }
  void Close() override {
    // Only counted; the window object lives on until its owner destroys it.
    ++closeCount;
    Log("window:close");
  }
  void SetFullscreen(bool on) override { fullscreenChanges.push_back(on); }
  void BeginMoveDrag() override { ++moveDragCount; }
  // Just the scripted answer: Move and Resize still take effect when it is false, so a test can
  // see whether the caller asked first.
  bool CanSetPosition() override { return canSetPosition; }

  std::string title;
  int showCount = 0;
  std::vector<ShowCommand> showStates;
  Decoration decoration = Decoration::Resizable;
  // The frame's top-left corner and the client size.
  Rect windowRect{100, 50, 1124, 818};
  Rect clientRect{0, 0, 1024, 768};
  std::vector<PlacementCall> positions;
  int foregroundCount = 0;
  int closeCount = 0;
  int moveDragCount = 0;
  bool canSetPosition = true;
  std::vector<bool> fullscreenChanges;

 private:
  void Log(const char* call) {
    if (log_ != nullptr) log_->Add(call);
  }
  CallLog* log_;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  explicit FakeWindowSystem(CallLog* log = nullptr) : log_(log) {}
  int GetDpi() override {
    ++dpiReads;
    return dpi;
  }
  std::shared_ptr<Icon> LoadIconFromImageFile(const std::string& path) override {
    Log("icon:" + path);
    if (!iconFileLoads) return nullptr;
    return std::make_shared<FakeIcon>(path);
  }
  std::shared_ptr<Icon> LoadIconFromImageData(const std::byte* data, std::size_t size) override {
    // Built with an explicit size, so zero bytes within the image data are kept in both the log
    // entry and the icon's source.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Log("icon-data:" + bytes);
    if (!iconDataLoads) return nullptr;
    return std::make_shared<FakeIcon>("data:" + bytes);
  }
  bool HasDisplay() override {
    Log("has-display");
    return hasDisplay;
  }
  std::unique_ptr<NativeWindow> CreateMainWindow(const MainWindowParams& params,
                                                 WindowEventSink& events) override {
    Log("create-window");
    // Saved along with the sink before the success check, so a test can inspect the parameters of
    // a refused creation too. `lastWindow` is left unchanged in that case.
    createdWith = params;
    sink = &events;
    if (!createSucceeds) return nullptr;
    auto window = std::make_unique<FakeNativeWindow>(log_);
    window->decoration = params.decoration;
    window->title = params.title;
    // The caller owns the window; this pointer only observes it and must not be used once the
    // caller has destroyed it.
    lastWindow = window.get();
    return window;
  }

  int dpi = 96;
  int dpiReads = 0;
  bool iconDataLoads = true;
  bool iconFileLoads = true;
  bool hasDisplay = true;
  bool createSucceeds = true;
  std::optional<MainWindowParams> createdWith;
  // Points to the object passed to CreateMainWindow, for the test to fire window events on while
  // that object lives.
  WindowEventSink* sink = nullptr;
  FakeNativeWindow* lastWindow = nullptr;

 private:
  void Log(std::string call) {
    if (log_ != nullptr) log_->Add(std::move(call));
  }
  CallLog* log_;
};

// Run() plays a script of tasks (what the loop would dispatch), then returns the code given to
// Quit, or `exitCodeWithoutQuit` when nothing quit.
class FakeMessageLoop final : public MessageLoop {
 public:
  explicit FakeMessageLoop(CallLog* log = nullptr) : log_(log) {}
  int Run() override {
    if (log_ != nullptr) log_->Add("loop:run");
    ++runCount;
    // Forgets a Quit made before this run, so only one from a task of this run ends it and sets
    // the result.
    quitCode.reset();
    // Moved to a local list so that a task may add to `whileRunning` without disturbing the
    // iteration. What it adds waits for the next Run.
    auto tasks = std::move(whileRunning);
    whileRunning.clear();
    for (auto& task : tasks) {
      task();
      // The tasks after the one that quit are discarded, since the script has already been moved
      // out.
      if (quitCode) break;
    }
    return quitCode.value_or(exitCodeWithoutQuit);
  }
  void Quit(int exitCode) override {
    if (log_ != nullptr) log_->Add("loop:quit");
    quitCode = exitCode;
  }
  void InvokeSync(std::function<void()> task) override {
    // The task runs at once on the calling thread, whether or not Run is active, so a
    // single-threaded test can't block here.
    ++invokeCount;
    task();
  }

  std::vector<std::function<void()>> whileRunning;
  std::optional<int> quitCode;
  int exitCodeWithoutQuit = 0;
  int runCount = 0;
  int invokeCount = 0;

 private:
  CallLog* log_;
};

// Wraps a real FileSystem and logs the calls that matter for ordering; mapping can be refused.
class LoggingFileSystem final : public FileSystem {
 public:
  // Borrows the real file system, which must outlive this wrapper; a null log turns off the
  // logging alone.
  LoggingFileSystem(FileSystem& real, CallLog* log) : real_(real), log_(log) {}
  bool FileExists(const std::string& path) override { return real_.FileExists(path); }
  bool IsFolder(const std::string& path) override { return real_.IsFolder(path); }
  std::int64_t FileSize(const std::string& path) override { return real_.FileSize(path); }
  FileRead ReadFile(const std::string& path) override {
    Log("read:" + path);
    return real_.ReadFile(path);
  }
  std::unique_ptr<MappedFile> MapFile(const std::string& path) override {
    Log("map:" + path);
    // Counted and logged before the refusal, so an attempt shows up even when it fails. ReadFile
    // keeps working while mapping is refused, which lets a test follow a caller's fallback.
    ++mapCalls;
    if (refuseMapping) return nullptr;
    return real_.MapFile(path);
  }
  bool CreateDirectory(const std::string& path) override {
    Log("mkdir:" + path);
    return real_.CreateDirectory(path);
  }
  FolderCheck PrepareWritableFolder(const std::string& path) override {
    Log("prepare-folder:" + path);
    return real_.PrepareWritableFolder(path);
  }
  std::vector<std::string> ListDirectory(const std::string& folder) override {
    return real_.ListDirectory(folder);
  }

  bool refuseMapping = false;
  int mapCalls = 0;

 private:
  void Log(std::string call) {
    if (log_ != nullptr) log_->Add(std::move(call));
  }
  FileSystem& real_;
  CallLog* log_;
};

}  // namespace arbora::fakes
