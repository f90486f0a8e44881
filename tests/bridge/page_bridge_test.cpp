/*
 * Feeds messages to a PageBridge built over fakes and checks what reaches the window, the plug-in
 * library and the page. The PageBridgeTest fixture owns the fakes, and MakeBridge ties them to a
 * bridge. Input enters through HandleWebMessage, which takes bare text, or through
 * OnWebMessageReceived, which also weighs the sender. Results are read from the window through
 * Effects, from FakeTrellis::messages or from Page().posts. A test that needs a bound plug-in
 * calls LoadTrellis before it sends wrapper-init, the message that releases queued plug-in posts.
 */
#include "arbora/bridge/page_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arbora/common/error_boundary.h"
#include "arbora/extensions/extension_manager.h"
#include "arbora/posix/posix_confined_folders.h"
#include "fakes/bridge_link.h"
#include "fakes/fake_browser.h"
#include "fakes/fake_platform.h"

namespace arbora {
namespace {

using fakes::FakeBrowserEnvironment;
using fakes::FakeDirectoryHandle;
using testing::ElementsAre;
using testing::IsEmpty;

// The trailing slash matters, because paths are built by plain joining: "/opt/app/" and "www/"
// give the "/opt/app/www/" that the handle test expects.
constexpr const char* kAppFolder = "/opt/app/";
constexpr const char* kUserData = "/home/u/.local/share/demo";

// The browser objects the bridge reaches through the web view host.
class FakePageHost final : public PageHost {
 public:
  BrowserEnvironment* Environment() override { return environment.get(); }
  // The failure is thrown before the pointer is looked at, so it works with a controller in place.
  // PageWebView does not pass through here and keeps working while this throws.
  BrowserController* Controller() override {
    if (!controllerFailure.empty()) throw std::runtime_error(controllerFailure);
    return controller.get();
  }
  WebView* PageWebView() override { return controller ? controller->View() : nullptr; }

  std::shared_ptr<FakeBrowserEnvironment> environment = std::make_shared<FakeBrowserEnvironment>();
  // A test resets this to put the host in the state before the browser control exists. Page() and
  // Effects() dereference it unchecked, so neither may be called after that.
  std::shared_ptr<fakes::FakeBrowserController> controller =
      std::make_shared<fakes::FakeBrowserController>();
  // When set, reaching the controller throws this.
  std::string controllerFailure;
};

// A Trellis made of plain functions, served by the fake library loader.
struct FakeTrellis {
  // The exports are plain function pointers with no object behind them, so their state has to be
  // static. It outlives a single test, which is why the fixture's constructor clears it.
  static inline std::vector<std::string> ids;
  static inline std::vector<const char*> idPointers;
  static inline std::vector<std::string> messages;

  // Returns a null-terminated array. The pointers lead into the strings of `ids`, so changing
  // `ids` while a caller still reads the array would leave them dangling.
  static const char* const* Init(const char*, const char*, const char*, IWrapperApp*) {
    idPointers.clear();
    for (const auto& id : ids) idPointers.push_back(id.c_str());
    idPointers.push_back(nullptr);
    return idPointers.data();
  }
  static void Release() {}
  static void OnMainWindowCreated(NativeWindowHandle) {}
  static void OnExtensionMessage(const char* json) { messages.emplace_back(json); }

  static std::map<std::string, void*> Exports() {
    // The names are the keys under which the loader looks up each function. Casting a function
    // pointer to void* is only conditionally supported in C++, but POSIX relies on it for dlsym.
    return {{"Init", reinterpret_cast<void*>(&Init)},
            {"Release", reinterpret_cast<void*>(&Release)},
            {"OnMainWindowCreated", reinterpret_cast<void*>(&OnMainWindowCreated)},
            {"OnExtensionMessage", reinterpret_cast<void*>(&OnExtensionMessage)}};
  }
};

using fakes::BridgeLink;

class PageBridgeTest : public testing::Test {
 protected:
  PageBridgeTest() {
    FakeTrellis::ids.clear();
    FakeTrellis::messages.clear();
    // 120 / 96 gives the factor 1.25. The value is set after `dpi` was built from `windows`, so
    // the expected sizes also depend on the scale reading it later than its construction.
    windows.dpi = 120;
  }

  // Binds the fake Trellis, which reports `ids`.
  void LoadTrellis(std::vector<std::string> ids) {
    // The ids and the exports must both be in place before Load, which looks for the library at
    // "/opt/app/Trellis.so".
    FakeTrellis::ids = std::move(ids);
    libraries.libraries[std::string(kAppFolder) + "Trellis.so"] = FakeTrellis::Exports();
    extensions.Load();
    // A failed ASSERT only leaves this helper. The calling test goes on with an unbound manager,
    // so later failures there may be mere consequences.
    ASSERT_TRUE(extensions.IsBound());
  }

  // A null `manager` stands for a host without extensions. The bridge works on the fixture's own
  // members, so a test can change `system`, `window` or `host` after making it and see the effect.
  PageBridge MakeBridge(ExtensionManager* manager, std::string origin = "arbora://app/") {
    return PageBridge(host, commands, system, manager, PageFolders{kAppFolder, "www/", kUserData},
                      std::move(origin), folders);
  }

  void SetAllKnownFolders() {
    system.knownFolders = {{KnownFolder::LocalAppData, "/home/u/.local/share"},
                           {KnownFolder::RoamingAppData, "/home/u/.config"},
                           {KnownFolder::Desktop, "/home/u/Desktop"},
                           {KnownFolder::Documents, "/home/u/Documents"},
                           {KnownFolder::Downloads, "/home/u/Downloads"},
                           {KnownFolder::Pictures, "/home/u/Pictures"},
                           {KnownFolder::Profile, "/home/u"},
                           {KnownFolder::SavedGames, "/home/u/.local/share/games"},
                           {KnownFolder::Screenshots, "/home/u/Pictures/Screenshots"},
                           {KnownFolder::Videos, "/home/u/Videos"}};
  }

  // Valid only while the host has a controller. Tests that reset it read the window or the
  // environment directly.
  fakes::FakeWebView& Page() { return host.controller->webView; }

  // Everything the messages can change, as text, so one table can describe it.
  std::vector<std::string> Effects() {
    // Entries are grouped by kind, not by time: show states, placements, fullscreen marks, then
    // the counters. {"Foreground", "MoveFocus"} therefore proves that both happened, not which
    // came first.
    std::vector<std::string> effects;
    for (const ShowCommand command : window.showStates) {
      effects.push_back(command == ShowCommand::Maximize   ? "Maximize"
                        : command == ShowCommand::Minimize ? "Minimize"
                                                           : "Restore");
    }
    for (const auto& p : window.positions) {
      const Rect& r = p.outer;
      // A move prints only left and top and a resize only right and bottom, which carry the new
      // width and height. The full rectangle appears for a placement that sets both.
      effects.push_back(
          p.kind == fakes::PlacementCall::Move
              ? "Move(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")"
          : p.kind == fakes::PlacementCall::Resize
              ? "Resize(" + std::to_string(r.right) + "," + std::to_string(r.bottom) + ")"
              : "Place(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                    std::to_string(r.right) + "," + std::to_string(r.bottom) + ")");
    }
    for (const bool on : window.fullscreenMarks)
      effects.push_back(on ? "Fullscreen(1)" : "Fullscreen(0)");
    // The counters are reduced to yes or no, so two raises look like one. A test that cares about
    // the number reads foregroundCount itself.
    if (window.foregroundCount != 0) effects.push_back("Foreground");
    if (window.moveDragCount != 0) effects.push_back("MoveDrag");
    if (host.controller->focusMoves != 0) effects.push_back("MoveFocus");
    return effects;
  }

  FakePageHost host;
  fakes::FakeNativeWindow window;
  fakes::FakeWindowSystem windows;
  // Members are built in the order they are declared. `dpi` needs `windows`, `commands` needs the
  // three above it and `extensions` needs `libraries`, so these lines can't be reordered freely.
  DpiScale dpi{windows};
  WindowCommands commands{window, windows, dpi};
  fakes::FakeSystemServices system;
  fakes::FakeLibraryLoader libraries;
  ExtensionManager extensions{libraries, kAppFolder, "www/", kUserData, "{}"};
  PosixConfinedFolders folders;
};

// One message and the effects it may have. A size of 800 x 600 becomes 800 * 1.25 + 16 = 1016 by
// 600 * 1.25 + 39 = 789. Fractions are cut, so 800.9 counts as 800, and 4294968096 is 2^32 + 800,
// which wraps to 800 in 32 bits.
struct MessageCase {
  const char* text;
  std::vector<std::string> effects;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << (*c.text != '\0' ? c.text : "(empty)");
}

class PageMessageTest : public PageBridgeTest, public testing::WithParamInterface<MessageCase> {};

// A member that is missing or has the wrong type counts as zero or false. For a size that means no
// change, but zero is a valid position, so "windowX":"10" moves the window to 0. -3 scales to
// -3.75 and is cut towards zero. The parser itself is strict: trailing commas, comments and text
// after the object make the whole message void.
TEST_P(PageMessageTest, ActsOnTheWindowWithLenientMembers) {
  PageBridge bridge = MakeBridge(&extensions);
  bridge.HandleWebMessage(GetParam().text);
  EXPECT_EQ(Effects(), GetParam().effects) << GetParam().text;
  // None of these messages is answered, not even the malformed ones.
  EXPECT_THAT(Page().posts, IsEmpty());
}

// Sizes and positions are scaled at 120 DPI (factor 1.25); the fake frame adds 16 x 39. The
// window starts windowed, so only turning fullscreen on shows.
INSTANTIATE_TEST_SUITE_P(
    Types, PageMessageTest,
    testing::Values(
        MessageCase{R"({"type":"set-fullscreen","fullscreen":true})",
                    {"Place(0,0,1920,1080)", "Fullscreen(1)"}},
        MessageCase{R"({"type":"set-fullscreen","fullscreen":false})", {}},
        MessageCase{R"({"type":"set-fullscreen"})", {}},
        MessageCase{R"({"type":"set-fullscreen","fullscreen":1})", {}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800,"windowHeight":600})",
                    {"Resize(1016,789)"}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800})", {}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800.9,"windowHeight":600.5})",
                    {"Resize(1016,789)"}},
        MessageCase{R"({"type":"set-window-size","windowWidth":4294968096,"windowHeight":600})",
                    {"Resize(1016,789)"}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800,"windowHeight":"600"})", {}},
        MessageCase{R"({"type":"set-window-position","windowX":100,"windowY":-3})",
                    {"Move(125,-3)"}},
        MessageCase{R"({"type":"set-window-position","windowX":"10","windowY":20})",
                    {"Move(0,25)"}},
        MessageCase{R"({"type":"maximize-window"})", {"Maximize"}},
        MessageCase{R"({"type":"minimize-window"})", {"Minimize"}},
        MessageCase{R"({"type":"restore-window"})", {"Restore"}},
        MessageCase{R"({"type":"focus-window"})", {"Foreground", "MoveFocus"}},
        MessageCase{R"({"type":"start-window-drag"})", {"MoveDrag"}},
        MessageCase{R"({"type":"Maximize-Window"})", {}}, MessageCase{R"({"type":"unknown"})", {}},
        MessageCase{R"({"type":5})", {}}, MessageCase{R"({"windowWidth":800})", {}},
        MessageCase{R"("maximize-window")", {}}, MessageCase{R"([{"type":"maximize-window"}])", {}},
        MessageCase{R"({"type":"maximize-window",})", {}},
        MessageCase{R"(/* c */ {"type":"maximize-window"})", {}},
        MessageCase{R"({"type":"maximize-window"} x)", {}}, MessageCase{"", {}}));

TEST_F(PageBridgeTest, PositionIsIgnoredInFullscreenWhileShowStatesStillAct) {
  commands.SetFullscreen(true);
  // Entering fullscreen has itself recorded a placement and a mark. Clearing them leaves only what
  // the two messages cause.
  window.positions.clear();
  window.fullscreenMarks.clear();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.HandleWebMessage(R"({"type":"set-window-position","windowX":10,"windowY":10})");
  bridge.HandleWebMessage(R"({"type":"restore-window"})");
  EXPECT_THAT(Effects(), ElementsAre("Restore"));
}

TEST_F(PageBridgeTest, FocusBeforeTheControllerOnlyRaisesTheWindow) {
  // With the controller gone the bridge gets null from the host and must skip the focus move. The
  // check reads `window` because Effects() would dereference the missing controller.
  host.controller.reset();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.HandleWebMessage(R"({"type":"focus-window"})");
  EXPECT_EQ(window.foregroundCount, 1);
}

// A command that fails is no malformed message: its own error reaches the edge that delivered
// the message, and nothing claims the text was not JSON.
TEST_F(PageBridgeTest, AFailingCommandReachesTheEdgeWithItsOwnError) {
  host.controllerFailure = "the browser control is gone";
  PageBridge bridge = MakeBridge(nullptr);
  testing::internal::CaptureStderr();
  // GuardEdge stands in for the outermost caller: it catches the exception and writes the line
  // compared below, so stderr must be captured before it runs.
  GuardEdge("page message", [&] {
    bridge.OnWebMessageReceived(
        WebMessage{"arbora://app/index.html", "arbora://app", R"({"type":"focus-window"})"});
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "arbora: page message failed: the browser control is gone\n");
  // The window is raised before the controller is asked for, so that half of the command has
  // happened despite the error.
  EXPECT_EQ(window.foregroundCount, 1);
  // This call has no guard around it, so broken JSON must be swallowed inside the bridge, unlike
  // the failing command above.
  EXPECT_NO_THROW(bridge.HandleWebMessage("{\"type\":"));
}

// A sender, the origin the bridge is set up for and the verdict. An empty `text` stands for a
// message that was posted as something other than a string.
struct SourceCase {
  const char* origin;
  const char* source;
  // The security origin of the posting document.
  const char* sourceOrigin;
  std::optional<std::string> text;
  bool handled;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
  *out << (c.text ? "text" : "object") << " from " << c.source << " (origin \"" << c.sourceOrigin
       << "\") for " << c.origin;
}

class ReceivePathTest : public PageBridgeTest, public testing::WithParamInterface<SourceCase> {};

// kMaximize adds exactly one show state when it is handled, so the size of the list tells whether
// the message got through.
TEST_P(ReceivePathTest, HandlesOnlyStringsFromDocumentsOfTheOrigin) {
  PageBridge bridge = MakeBridge(nullptr, GetParam().origin);
  bridge.OnWebMessageReceived(
      WebMessage{GetParam().source, GetParam().sourceOrigin, GetParam().text});
  EXPECT_EQ(window.showStates.size(), GetParam().handled ? 1U : 0U) << GetParam().source;
}

const std::string kMaximize = R"({"type":"maximize-window"})";

// The document's origin decides, never its address.
INSTANTIATE_TEST_SUITE_P(
    Sources, ReceivePathTest,
    testing::Values(
        SourceCase{"arbora://app/", "arbora://app/index.html", "arbora://app", kMaximize, true},
        SourceCase{"arbora://app/", "arbora://app/index.html", "arbora://app", std::nullopt, false},
        SourceCase{"arbora://app/", "https://ads.example/frame", "https://ads.example", kMaximize,
                   false},
        SourceCase{"arbora://app/", "arbora://app/child.html", "null", kMaximize, false},
        SourceCase{"arbora://app/", "arbora://app/index.html", "", kMaximize, false},
        SourceCase{"arbora://app/", "data:text/html,x", "null", kMaximize, false},
        SourceCase{"arbora://app/", "about:srcdoc", "arbora://app", kMaximize, true},
        SourceCase{"arbora://app/", "about:blank", "arbora://app", kMaximize, true},
        SourceCase{"https://example.com", "https://example.com/app", "https://example.com",
                   kMaximize, true},
        SourceCase{"https://example.com/app/", "https://example.com/other.html",
                   "https://example.com", kMaximize, false},
        SourceCase{"https://example.com", "https://example.com.evil.test/",
                   "https://example.com.evil.test", kMaximize, false},
        SourceCase{"https://example.com", "https://example.com:444/", "https://example.com:444",
                   kMaximize, false}));

TEST_F(PageBridgeTest, ExtensionMessagesReachTrellisExactlyAsSent) {
  LoadTrellis({"demo"});
  PageBridge bridge = MakeBridge(&extensions);
  // The odd blanks and the key order are deliberate: parsing and writing the text again would
  // change both, and the comparison would fail.
  const std::string text =
      R"({ "type" : "extension-message", "componentId":"demo","messageId":"m","asyncId":1,"params":[] })";
  bridge.HandleWebMessage(text);
  EXPECT_THAT(FakeTrellis::messages, ElementsAre(text));
}

TEST_F(PageBridgeTest, ExtensionMessagesWithoutAManagerAreDropped) {
  PageBridge bridge = MakeBridge(nullptr);
  bridge.HandleWebMessage(R"({"type":"extension-message","componentId":"demo"})");
  EXPECT_THAT(Page().posts, IsEmpty());
}

TEST_F(PageBridgeTest, HandshakeSendsHandlesThenResponseThenQueuedMessagesInOrder) {
  LoadTrellis({"zeta", "alpha"});
  PageBridge bridge = MakeBridge(&extensions);
  // No web view has been set on the manager, so these posts wait in its queue until the handshake
  // fetches them.
  extensions.PostJsonToPage(R"({"n":1})");
  extensions.PostJsonToPage(R"({"n":2})");
  extensions.PostJsonToPage(R"({"n":3})");
  EXPECT_THAT(Page().posts, IsEmpty());

  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");

  // The order is a promise to the page: folders first, then the response, then the backlog in the
  // order it was posted. The ids keep the library's order, "zeta" before "alpha", while the keys
  // of the response come out sorted.
  EXPECT_THAT(
      Page().PostedJson(),
      ElementsAre(
          R"({"type":"directory-handles"})",
          R"({"canSetWindowPosition":true,"registeredComponentIds":["zeta","alpha"],"type":"wrapper-init-response"})",
          R"({"n":1})", R"({"n":2})", R"({"n":3})"));
  EXPECT_TRUE(Page().posts[0].objects.has_value());
  EXPECT_TRUE(extensions.PageReady());
}

TEST_F(PageBridgeTest, ASecondHandshakeRepeatsHandlesAndResponseWithAnEmptyQueue) {
  LoadTrellis({"demo"});
  PageBridge bridge = MakeBridge(&extensions);
  // The link gives the manager a way to post through the bridge. Without it only the handshake
  // would deliver the manager's messages.
  BridgeLink link(bridge);
  extensions.SetWebView(&link);
  extensions.PostJsonToPage(R"({"queued":true})");
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  extensions.PostJsonToPage(R"({"direct":true})");
  // The first handshake has already delivered "queued", and "direct" went straight out. After
  // clearing, a repeat of either would show up as a third post.
  Page().posts.clear();

  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");

  EXPECT_THAT(
      Page().PostedJson(),
      ElementsAre(
          R"({"type":"directory-handles"})",
          R"({"canSetWindowPosition":true,"registeredComponentIds":["demo"],"type":"wrapper-init-response"})"));
}

TEST_F(PageBridgeTest, DirectPostsAfterTheHandshakeAreNotHeldBack) {
  PageBridge bridge = MakeBridge(&extensions);
  BridgeLink link(bridge);
  extensions.SetWebView(&link);
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  extensions.PostJsonToPage(R"({"late":1})");
  EXPECT_EQ(Page().PostedJson().back(), R"({"late":1})");
}

TEST_F(PageBridgeTest, WithoutExtensionsTheResponseListsNoComponents) {
  // The cast gives both list elements one type; a bare nullptr beside a pointer would not deduce.
  // The second manager exists but was never loaded, and must look to the page just like none at
  // all.
  for (ExtensionManager* manager : {static_cast<ExtensionManager*>(nullptr), &extensions}) {
    Page().posts.clear();
    PageBridge bridge = MakeBridge(manager);
    bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
    EXPECT_EQ(Page().PostedJson().back(),
              R"({"canSetWindowPosition":true,)"
              R"("registeredComponentIds":[],"type":"wrapper-init-response"})");
  }
}

// On Wayland the compositor alone places windows; the page learns it from the handshake.
TEST_F(PageBridgeTest, TheResponseSaysWhetherTheWindowCanBePlaced) {
  window.canSetPosition = false;
  PageBridge bridge = MakeBridge(nullptr);
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  EXPECT_EQ(Page().PostedJson().back(),
            R"({"canSetWindowPosition":false,)"
            R"("registeredComponentIds":[],"type":"wrapper-init-response"})");
}

TEST_F(PageBridgeTest, AnIllFormedComponentIdDoesNotStopTheHandshake) {
  // The byte 0xFF can't occur in UTF-8, and the JSON library throws on such text by default. The
  // id is sent with U+FFFD (EF BF BD) in its place, and the queued message still follows.
  LoadTrellis({"ok", "bad\xff"});
  PageBridge bridge = MakeBridge(&extensions);
  extensions.PostJsonToPage(R"({"n":1})");
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  EXPECT_THAT(Page().PostedJson(),
              ElementsAre(R"({"type":"directory-handles"})",
                          "{\"canSetWindowPosition\":true,"
                          "\"registeredComponentIds\":[\"ok\",\"bad\xEF\xBF\xBD\"],"
                          "\"type\":\"wrapper-init-response\"}",
                          R"({"n":1})"));
}

// Three folders of the app come first, then the ten known folders. The position is the only link
// between a handle and its meaning for the page, so this order must stay: Documents, for example,
// is slot 6, the root number used in folder requests.
TEST_F(PageBridgeTest, DirectoryHandlesCoverThirteenFoldersInTokenOrder) {
  SetAllKnownFolders();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();

  ASSERT_EQ(Page().posts.size(), 1U);
  const auto& objects = *Page().posts[0].objects;
  std::vector<std::string> paths;
  for (const auto& object : objects) {
    const auto* handle = dynamic_cast<const FakeDirectoryHandle*>(object.get());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->readWrite);
    paths.push_back(handle->path);
  }
  EXPECT_THAT(paths, ElementsAre("/opt/app/", "/opt/app/www/", kUserData, "/home/u/.local/share",
                                 "/home/u/.config", "/home/u/Desktop", "/home/u/Documents",
                                 "/home/u/Downloads", "/home/u/Pictures", "/home/u",
                                 "/home/u/.local/share/games", "/home/u/Pictures/Screenshots",
                                 "/home/u/Videos"));
  const auto& tokens = bridge.FolderTokens();
  EXPECT_EQ(tokens.size(), 13U);
  EXPECT_EQ(tokens.at("<web-resource>"), "/opt/app/www/");
  EXPECT_EQ(tokens.at("<current-app-data>"), kUserData);
  EXPECT_EQ(tokens.at("<screenshots>"), "/home/u/Pictures/Screenshots");
}

TEST_F(PageBridgeTest, UnresolvedFoldersLeaveEmptySlotsAndRefusedHandlesKeepTheirToken) {
  // Two kinds of gap: an erased folder has no path at all, while Documents has a path for which
  // the browser refuses a handle. Both leave a null slot, but only the first goes without a token,
  // hence 13 - 2 = 11 tokens.
  SetAllKnownFolders();
  system.knownFolders.erase(KnownFolder::Screenshots);
  system.knownFolders.erase(KnownFolder::SavedGames);
  host.environment->refusedPaths.insert("/home/u/Documents");
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();

  const auto& objects = *Page().posts.at(0).objects;
  ASSERT_EQ(objects.size(), 13U);
  EXPECT_EQ(objects[6], nullptr);
  EXPECT_EQ(objects[10], nullptr);
  EXPECT_EQ(objects[11], nullptr);
  // Videos is still in slot 12: gaps are kept as null instead of closing up, which would shift
  // every later folder.
  EXPECT_NE(objects[12], nullptr);
  const auto& tokens = bridge.FolderTokens();
  EXPECT_EQ(tokens.at("<documents>"), "/home/u/Documents");
  EXPECT_FALSE(tokens.contains("<screenshots>"));
  EXPECT_FALSE(tokens.contains("<saved-games>"));
  EXPECT_EQ(tokens.size(), 11U);
  // An unresolved folder is skipped before the environment is asked, so no handle is requested for
  // an empty path.
  EXPECT_THAT(host.environment->handleRequests, testing::Not(testing::Contains("")));
}

// A second send updates Documents but leaves the Videos token at its old path, although its slot
// is now null. Tokens may thus outlast the handles sent with them.
TEST_F(PageBridgeTest, TokensOnceWrittenAreOnlyOverwritten) {
  SetAllKnownFolders();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();
  system.knownFolders.erase(KnownFolder::Videos);
  system.knownFolders[KnownFolder::Documents] = "/mnt/docs";
  bridge.SendDirectoryHandles();
  EXPECT_EQ(bridge.FolderTokens().at("<videos>"), "/home/u/Videos");
  EXPECT_EQ(bridge.FolderTokens().at("<documents>"), "/mnt/docs");
  EXPECT_EQ((*Page().posts.at(1).objects)[12], nullptr);
}

struct CapabilityCase {
  bool handleFactory;
  bool handleMessaging;
};

void PrintTo(const CapabilityCase& c, std::ostream* out) {
  *out << "DirectoryHandleFactory " << c.handleFactory << ", HandleMessaging " << c.handleMessaging;
}

class MissingHandleCapabilityTest : public PageBridgeTest,
                                    public testing::WithParamInterface<CapabilityCase> {};

// Handles need both the factory in the environment and the messaging in the web view. If either is
// missing the whole step is skipped, tokens included, so plug-ins find no folder paths;
// GetDirectoryPath then gives an empty string, not null.
TEST_P(MissingHandleCapabilityTest, SkipsHandlesButStillAnswersTheHandshake) {
  SetAllKnownFolders();
  host.environment->offersDirectoryHandles = GetParam().handleFactory;
  Page().offersHandleMessaging = GetParam().handleMessaging;
  PageBridge bridge = MakeBridge(&extensions);
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  EXPECT_THAT(
      Page().PostedJson(),
      ElementsAre(
          R"({"canSetWindowPosition":true,"registeredComponentIds":[],"type":"wrapper-init-response"})"));
  EXPECT_THAT(bridge.FolderTokens(), IsEmpty());
  EXPECT_THAT(host.environment->handleRequests, IsEmpty());
  EXPECT_STREQ(extensions.GetDirectoryPath("<documents>"), "");
}

INSTANTIATE_TEST_SUITE_P(Capabilities, MissingHandleCapabilityTest,
                         testing::Values(CapabilityCase{false, true}, CapabilityCase{true, false},
                                         CapabilityCase{false, false}));

TEST_F(PageBridgeTest, WindowStateReportsOnlyMaximisedAndMinimised) {
  PageBridge bridge = MakeBridge(nullptr);
  bridge.PostWindowState(SizeType::Restored);
  bridge.PostWindowState(SizeType::Maximized);
  bridge.PostWindowState(SizeType::Minimized);
  // A value other than the two reported states must pass without a message, just like Restored.
  bridge.PostWindowState(static_cast<SizeType>(4));
  EXPECT_THAT(Page().PostedJson(),
              ElementsAre(R"({"type":"window-maximized"})", R"({"type":"window-minimized"})"));
}

// Without a controller there is no web view to post to. The test mainly shows that neither call
// fails, and that no handles are made that nobody could receive.
TEST_F(PageBridgeTest, PostsBeforeTheWebViewExistsAreDropped) {
  host.controller.reset();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.PostJson(R"({"n":1})");
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  EXPECT_THAT(host.environment->handleRequests, IsEmpty());
}

}  // namespace
}  // namespace arbora
