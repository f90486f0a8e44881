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
#include "fakes/fake_browser.h"
#include "fakes/fake_platform.h"

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kAppFolder = "/opt/app/";
constexpr const char* kUserData = "/home/u/.local/share/demo";

// The controller the bridge reaches through the web view host.
class FakePageHost final : public PageHost {
 public:
  BrowserController* Controller() override {
    if (!controllerFailure.empty()) throw std::runtime_error(controllerFailure);
    return controller.get();
  }

  std::shared_ptr<fakes::FakeBrowserController> controller =
      std::make_shared<fakes::FakeBrowserController>();
  // When set, reaching the controller throws this.
  std::string controllerFailure;
};

// A Trellis made of plain functions, served by the fake library loader.
struct FakeTrellis {
  static inline std::vector<std::string> ids;
  static inline std::vector<const char*> idPointers;
  static inline std::vector<std::string> messages;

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
    return {{"Init", reinterpret_cast<void*>(&Init)},
            {"Release", reinterpret_cast<void*>(&Release)},
            {"OnMainWindowCreated", reinterpret_cast<void*>(&OnMainWindowCreated)},
            {"OnExtensionMessage", reinterpret_cast<void*>(&OnExtensionMessage)}};
  }
};

class PageBridgeTest : public testing::Test {
 protected:
  PageBridgeTest() {
    FakeTrellis::ids.clear();
    FakeTrellis::messages.clear();
    windows.dpi = 120;
    outbox.Connect(&Page());
  }

  // The web view host before the browser made its controller.
  void LoseTheController() {
    outbox.Connect(nullptr);
    host.controller.reset();
  }

  // Binds the fake Trellis, which reports `ids`.
  void LoadTrellis(std::vector<std::string> ids) {
    FakeTrellis::ids = std::move(ids);
    libraries.libraries[std::string(kAppFolder) + "Trellis.so"] = FakeTrellis::Exports();
    extensions.Load();
    ASSERT_TRUE(extensions.IsBound());
  }

  PageBridge MakeBridge(ExtensionManager* manager, std::string origin = "arbora://app/") {
    return PageBridge(host, outbox, commands, system, manager,
                      PageFolders{kAppFolder, "www/", kUserData}, std::move(origin), folders);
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

  fakes::FakeWebView& Page() { return host.controller->webView; }

  // Everything the messages can change, as text, so one table can describe it.
  std::vector<std::string> Effects() {
    std::vector<std::string> effects;
    for (const ShowCommand command : window.showStates) {
      effects.push_back(command == ShowCommand::Maximize   ? "Maximize"
                        : command == ShowCommand::Minimize ? "Minimize"
                                                           : "Restore");
    }
    for (const auto& p : window.positions) {
      const Rect& r = p.rect;
      effects.push_back(p.kind == fakes::PlacementCall::Move
                            ? "Move(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")"
                            : "Resize(" + std::to_string(r.right) + "," + std::to_string(r.bottom) +
                                  ")");
    }
    for (const bool on : window.fullscreenChanges)
      effects.push_back(on ? "Fullscreen(1)" : "Fullscreen(0)");
    if (window.foregroundCount != 0) effects.push_back("Foreground");
    if (window.moveDragCount != 0) effects.push_back("MoveDrag");
    if (host.controller->focusMoves != 0) effects.push_back("MoveFocus");
    return effects;
  }

  FakePageHost host;
  fakes::FakeNativeWindow window;
  fakes::FakeWindowSystem windows;
  DpiScale dpi{windows};
  WindowCommands commands{window, dpi};
  fakes::FakeSystemServices system;
  fakes::FakeLibraryLoader libraries;
  PageOutbox outbox;
  ExtensionManager extensions{libraries, kAppFolder, "www/", kUserData, "{}", outbox};
  PosixConfinedFolders folders;
};

struct MessageCase {
  const char* text;
  std::vector<std::string> effects;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << (*c.text != '\0' ? c.text : "(empty)");
}

class PageMessageTest : public PageBridgeTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(PageMessageTest, ActsOnTheWindowWithLenientMembers) {
  PageBridge bridge = MakeBridge(&extensions);
  bridge.HandleWebMessage(GetParam().text);
  EXPECT_EQ(Effects(), GetParam().effects) << GetParam().text;
  EXPECT_THAT(Page().posts, IsEmpty());
}

// Sizes and positions are scaled at 120 DPI (factor 1.25). The window starts windowed, so only
// turning fullscreen on shows.
INSTANTIATE_TEST_SUITE_P(
    Types, PageMessageTest,
    testing::Values(
        MessageCase{R"({"type":"set-fullscreen","fullscreen":true})", {"Fullscreen(1)"}},
        MessageCase{R"({"type":"set-fullscreen","fullscreen":false})", {}},
        MessageCase{R"({"type":"set-fullscreen"})", {}},
        MessageCase{R"({"type":"set-fullscreen","fullscreen":1})", {}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800,"windowHeight":600})",
                    {"Resize(1000,750)"}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800})", {}},
        MessageCase{R"({"type":"set-window-size","windowWidth":800.9,"windowHeight":600.5})",
                    {"Resize(1000,750)"}},
        MessageCase{R"({"type":"set-window-size","windowWidth":4294968096,"windowHeight":600})",
                    {"Resize(1000,750)"}},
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
  window.positions.clear();
  window.fullscreenChanges.clear();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.HandleWebMessage(R"({"type":"set-window-position","windowX":10,"windowY":10})");
  bridge.HandleWebMessage(R"({"type":"restore-window"})");
  EXPECT_THAT(Effects(), ElementsAre("Restore"));
}

TEST_F(PageBridgeTest, FocusBeforeTheControllerOnlyRaisesTheWindow) {
  LoseTheController();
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
  GuardEdge("page message", [&] {
    bridge.OnWebMessageReceived(
        WebMessage{"arbora://app/index.html", "arbora://app", R"({"type":"focus-window"})"});
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "arbora: page message failed: the browser control is gone\n");
  EXPECT_EQ(window.foregroundCount, 1);
  EXPECT_NO_THROW(bridge.HandleWebMessage("{\"type\":"));
}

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
  extensions.PostJsonToPage(R"({"n":1})");
  extensions.PostJsonToPage(R"({"n":2})");
  extensions.PostJsonToPage(R"({"n":3})");
  EXPECT_THAT(Page().posts, IsEmpty());

  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");

  EXPECT_THAT(
      Page().PostedJson(),
      ElementsAre(
          R"({"type":"directory-handles"})",
          R"({"canSetWindowPosition":true,"registeredComponentIds":["zeta","alpha"],"type":"wrapper-init-response"})",
          R"({"n":1})", R"({"n":2})", R"({"n":3})"));
  EXPECT_TRUE(Page().posts[0].folders.has_value());
}

TEST_F(PageBridgeTest, ASecondHandshakeRepeatsHandlesAndResponseWithAnEmptyQueue) {
  LoadTrellis({"demo"});
  PageBridge bridge = MakeBridge(&extensions);
  extensions.PostJsonToPage(R"({"queued":true})");
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  extensions.PostJsonToPage(R"({"direct":true})");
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
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  extensions.PostJsonToPage(R"({"late":1})");
  EXPECT_EQ(Page().PostedJson().back(), R"({"late":1})");
}

TEST_F(PageBridgeTest, WithoutExtensionsTheResponseListsNoComponents) {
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

TEST_F(PageBridgeTest, DirectoryHandlesCoverThirteenFoldersInTokenOrder) {
  SetAllKnownFolders();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();

  ASSERT_EQ(Page().posts.size(), 1U);
  EXPECT_THAT(
      *Page().posts[0].folders,
      ElementsAre("/opt/app/", "/opt/app/www/", kUserData, "/home/u/.local/share",
                  "/home/u/.config", "/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads",
                  "/home/u/Pictures", "/home/u", "/home/u/.local/share/games",
                  "/home/u/Pictures/Screenshots", "/home/u/Videos"));
  const auto& tokens = outbox.FolderTokens();
  EXPECT_EQ(tokens.size(), 13U);
  EXPECT_EQ(tokens.at("<web-resource>"), "/opt/app/www/");
  EXPECT_EQ(tokens.at("<current-app-data>"), kUserData);
  EXPECT_EQ(tokens.at("<screenshots>"), "/home/u/Pictures/Screenshots");
}

TEST_F(PageBridgeTest, UnresolvedFoldersLeaveEmptySlotsAndNoToken) {
  SetAllKnownFolders();
  system.knownFolders.erase(KnownFolder::Screenshots);
  system.knownFolders.erase(KnownFolder::SavedGames);
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();

  const auto& slots = *Page().posts.at(0).folders;
  ASSERT_EQ(slots.size(), 13U);
  EXPECT_EQ(slots[6], "/home/u/Documents");
  EXPECT_EQ(slots[10], "");
  EXPECT_EQ(slots[11], "");
  EXPECT_EQ(slots[12], "/home/u/Videos");
  const auto& tokens = outbox.FolderTokens();
  EXPECT_FALSE(tokens.contains("<screenshots>"));
  EXPECT_FALSE(tokens.contains("<saved-games>"));
  EXPECT_EQ(tokens.size(), 11U);
}

TEST_F(PageBridgeTest, TokensOnceWrittenAreOnlyOverwritten) {
  SetAllKnownFolders();
  PageBridge bridge = MakeBridge(nullptr);
  bridge.SendDirectoryHandles();
  system.knownFolders.erase(KnownFolder::Videos);
  system.knownFolders[KnownFolder::Documents] = "/mnt/docs";
  bridge.SendDirectoryHandles();
  EXPECT_EQ(outbox.FolderTokens().at("<videos>"), "/home/u/Videos");
  EXPECT_EQ(outbox.FolderTokens().at("<documents>"), "/mnt/docs");
  EXPECT_EQ((*Page().posts.at(1).folders)[12], "");
}

TEST_F(PageBridgeTest, WindowStateReportsOnlyMaximisedAndMinimised) {
  PageBridge bridge = MakeBridge(nullptr);
  bridge.PostWindowState(SizeType::Restored);
  bridge.PostWindowState(SizeType::Maximized);
  bridge.PostWindowState(SizeType::Minimized);
  bridge.PostWindowState(static_cast<SizeType>(4));
  EXPECT_THAT(Page().PostedJson(),
              ElementsAre(R"({"type":"window-maximized"})", R"({"type":"window-minimized"})"));
}

// Plug-ins' texts held back before a handshake without a web view are dropped with it, never
// delivered to a later page out of order.
TEST_F(PageBridgeTest, WithoutAWebViewNothingIsPostedAndNoTokensAreKept) {
  LoseTheController();
  PageBridge bridge = MakeBridge(&extensions);
  SetAllKnownFolders();
  extensions.PostJsonToPage(R"({"held":1})");
  bridge.PostWindowState(SizeType::Maximized);
  bridge.HandleWebMessage(R"({"type":"wrapper-init"})");
  EXPECT_THAT(outbox.FolderTokens(), IsEmpty());
  EXPECT_STREQ(extensions.GetDirectoryPath("<documents>"), "");

  fakes::FakeWebView later;
  outbox.Connect(&later);
  extensions.PostJsonToPage(R"({"direct":1})");
  EXPECT_THAT(later.PostedJson(), ElementsAre(R"({"direct":1})"));
}

}  // namespace
}  // namespace arbora
