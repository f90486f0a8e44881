// What each browser event handler decides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <variant>

#include "webview_fixture.h"

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Two presses must open the tools twice, which shows that the key neither toggles them nor works
// just once. With devtools off the key still arrives but opens nothing.
TEST_F(WebViewTest, TheDevToolsKeyOpensTheToolsEachTimeOnlyWhenAllowed) {
  for (const bool devtools : {true, false}) {
    SCOPED_TRACE(devtools);
    config.enableDevtools = devtools;
    fakes::FakeWebView& page = Start();
    // Both passes share the fake page, since Start builds a new host over the same fakes. Without
    // this reset the second pass would still see the 2 of the first where it expects 0.
    page.devToolsOpened = 0;
    page.PressDevToolsKey();
    page.PressDevToolsKey();
    EXPECT_EQ(page.devToolsOpened, devtools ? 2 : 0);
  }
}

// A target address and whether the host must cancel the navigation to it.
struct NavigationCase {
  const char* uri;
  bool cancelled;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.uri; }

class NavigationStartingTest : public WebViewTest,
                               public testing::WithParamInterface<NavigationCase> {};

// StartNavigation returns whether the handler cancelled, so true means the page stays where it is.
TEST_P(NavigationStartingTest, CancelsNavigationAwayFromTheAppOrigin) {
  EXPECT_EQ(Start().StartNavigation(GetParam().uri), GetParam().cancelled);
}

INSTANTIATE_TEST_SUITE_P(Targets, NavigationStartingTest,
                         testing::Values(NavigationCase{"arbora://app/index.html", false},
                                         NavigationCase{"arbora://app/sub/page.html?x=1", false},
                                         NavigationCase{"https://example.com/", true},
                                         NavigationCase{"arbora://apple/index.html", true},
                                         NavigationCase{"ARBORA://app/index.html", true},
                                         NavigationCase{"about:blank", true}));

TEST_F(WebViewTest, HandsOnlyLinksThePlayerFollowedToTheDesktop) {
  const struct {
    const char* uri;
    bool gesture;
    bool opened;
  } cases[] = {
      {"https://example.com/", true, true},    {"http://example.com/a?b", true, true},
      {"mailto:team@example.com", true, true}, {"https://example.com/", false, false},
      {"file:///etc/passwd", true, false},     {"steam://run/1", true, false},
      {"arbora://app/next.html", true, false},
  };
  auto& page = Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The fake services keep their list between cases, so a link opened by one case would be
    // counted in the next.
    system.opened.clear();
    const bool underOrigin = std::string_view(c.uri).starts_with(app_layout::kAppOrigin);
    EXPECT_EQ(page.StartNavigation(c.uri, c.gesture), !underOrigin);
    EXPECT_EQ(system.opened.size(), c.opened ? 1U : 0U);
  }
}

// The fixture writes www/index.html and nothing else, so start.html is missing for the first start
// and present for the second. The report names the configured page, so that the user can find the
// wrong setting.
TEST_F(WebViewTest, SaysWhenTheStartPageIsMissing) {
  config.main = "start.html";
  Start();
  ASSERT_EQ(system.reports.size(), 1U);
  EXPECT_NE(system.reports[0].find("\"start.html\""), std::string::npos) << system.reports[0];
  system.reports.clear();
  app.Write("www/start.html", "<p>");
  Start();
  EXPECT_TRUE(system.reports.empty());
}

struct PermissionCase {
  ContentMode mode;
  const char* main;
  const char* requester;
  bool allowed;
};

void PrintTo(const PermissionCase& c, std::ostream* out) {
  *out << c.requester << " for " << (c.mode == ContentMode::Bundle ? "arbora://app/" : c.main);
}

class PermissionRequestedTest : public WebViewTest,
                                public testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionRequestedTest, AllowsOnlyPagesOfTheOrigin) {
  config.contentMode = GetParam().mode;
  config.main = GetParam().main;
  EXPECT_EQ(Start().RequestPermission(GetParam().requester), GetParam().allowed);
}

// The remote origin has no slash at its end, so a plain prefix test would let two of these
// through: one continues the host name after example.com, and the other puts example.com before an
// '@', where it is a user name and not the host. The http case shows that the scheme has to match
// as well.
INSTANTIATE_TEST_SUITE_P(
    Requesters, PermissionRequestedTest,
    testing::Values(
        PermissionCase{ContentMode::Bundle, "index.html", "arbora://app/index.html", true},
        PermissionCase{ContentMode::Bundle, "index.html", "https://ads.example/frame", false},
        PermissionCase{ContentMode::Remote, "https://example.com", "https://example.com/app", true},
        PermissionCase{ContentMode::Remote, "https://example.com",
                       "https://example.com.evil.test/cam", false},
        PermissionCase{ContentMode::Remote, "https://example.com", "https://example.com@evil.test/",
                       false},
        PermissionCase{ContentMode::Remote, "https://example.com", "http://example.com/", false}));

struct NewWindowCase {
  const char* uri;
  bool opened;
};

void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.uri; }

class NewWindowRequestedTest : public WebViewTest,
                               public testing::WithParamInterface<NewWindowCase> {};

// A link that is opened reaches the desktop exactly as the page wrote it, even in capitals; any
// other request is dropped without a trace in the opened list.
TEST_P(NewWindowRequestedTest, OpensOnlyWebAndMailLinksOnTheDesktop) {
  Start().RequestNewWindow(GetParam().uri);
  if (GetParam().opened) {
    EXPECT_THAT(system.opened, ElementsAre(GetParam().uri));
  } else {
    EXPECT_THAT(system.opened, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, NewWindowRequestedTest,
                         testing::Values(NewWindowCase{"https://example.com/", true},
                                         NewWindowCase{"http://example.com/x", true},
                                         NewWindowCase{"mailto:someone@example.com", true},
                                         NewWindowCase{"HTTPS://EXAMPLE.COM/", true},
                                         NewWindowCase{"file:///etc/passwd", false},
                                         NewWindowCase{"javascript:alert(1)", false},
                                         NewWindowCase{"arbora://app/other.html", false},
                                         NewWindowCase{"/usr/bin/xterm", false},
                                         NewWindowCase{"", false}));

TEST_F(WebViewTest, TitleFollowsTheDocument) {
  Start().ChangeTitle("Chapter 2");
  EXPECT_EQ(window.title, "Chapter 2");
}

TEST_F(WebViewTest, ClosingFromThePageClosesTheWindow) {
  Start().RequestClose();
  EXPECT_EQ(window.closeCount, 1);
}

// The window appears once the document is loaded, not at creation, so the user does not see an
// empty frame. Showing it also makes the controller visible and moves the focus into the page, but
// leaves the window's place and size alone.
TEST_F(WebViewTest, DomContentLoadedShowsTheWindowAndFocusesThePage) {
  Start().LoadDomContent();
  EXPECT_EQ(window.showCount, 1);
  EXPECT_THAT(Controller().visibility, ElementsAre(true));
  EXPECT_EQ(Controller().focusMoves, 1);
  EXPECT_THAT(window.positions, IsEmpty());
}

// The page's own fullscreen element drives the window, and IsFullscreen has to agree with what the
// native window was told after each change.
TEST_F(WebViewTest, FullscreenElementChangesFollowThePage) {
  fakes::FakeWebView& page = Start();
  page.ChangeFullScreenElement(true);
  EXPECT_TRUE(webView->Window().IsFullscreen());
  EXPECT_THAT(window.fullscreenChanges, ElementsAre(true));
  page.ChangeFullScreenElement(false);
  EXPECT_FALSE(webView->Window().IsFullscreen());
}

// One server answers all four requests, so the state builds up from one step to the next, above
// all the count of mapped files.
TEST_F(WebViewTest, ResourceRequestsAreAnsweredByTheContentServer) {
  app.Write("www/media/clip.bin", "0123456789");
  fakes::FakeWebView& page = Start();

  fakes::FakeWebResourceRequest whole("arbora://app/index.html");
  page.RequestResource(whole);
  ASSERT_EQ(whole.responsesSet, 1);
  EXPECT_EQ(whole.response->status, 200);

  fakes::FakeWebResourceRequest missing("arbora://app/nope.js");
  page.RequestResource(missing);
  EXPECT_EQ(missing.response->status, 404);

  // Both ends of a byte range are included, so 2-4 asks for three bytes, "234". The answer is 206,
  // for part of a file, and leaves one file mapped.
  fakes::FakeWebResourceRequest range("arbora://app/media/clip.bin", {{"Range", "bytes=2-4"}});
  page.RequestResource(range);
  EXPECT_EQ(range.response->status, 206);
  EXPECT_EQ(content->MappedFileCount(), 1U);

  // HEAD must give the length that GET would give, here 10, but no body; the monostate alternative
  // stands for that.
  fakes::FakeWebResourceRequest head("arbora://app/media/clip.bin");
  head.method = "HEAD";
  page.RequestResource(head);
  EXPECT_EQ(head.response->status, 200);
  EXPECT_EQ(head.response->contentLength, 10U);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(head.response->body));
  // Mapped files stay counted after their responses until this call lets go of them.
  webView->ReleaseMappedFiles();
  EXPECT_EQ(content->MappedFileCount(), 0U);
}

// The second message comes from another origin. It would minimise the window if it were obeyed, so
// a single Maximize in the list proves that it was ignored.
TEST_F(WebViewTest, PageMessagesFromTheOriginReachTheWindow) {
  fakes::FakeWebView& page = Start();
  page.PostFromPage("arbora://app/index.html", R"({"type":"maximize-window"})");
  page.PostFromPage("https://ads.example/", R"({"type":"minimize-window"})");
  EXPECT_THAT(window.showStates, ElementsAre(ShowCommand::Maximize));
}

// Until the page sends wrapper-init, directory tokens resolve to an empty string and messages from
// extensions wait. The handshake fills the tokens, sends its own two messages and then releases
// the waiting ones, so "early" comes after the response and before "late".
TEST_F(WebViewTest, TheHandshakeFillsTheTokensExtensionsLookUp) {
  fakes::FakeLibraryLoader libraries;
  ExtensionManager extensions(libraries, app.Slashed(), "www/", userDataFolder, "{}", outbox);
  system.knownFolders[KnownFolder::Documents] = "/home/u/Documents";
  fakes::FakeWebView& page = Start(&extensions);
  extensions.PostJsonToPage(R"({"early":1})");
  EXPECT_STREQ(extensions.GetDirectoryPath("<documents>"), "");

  page.PostFromPage("arbora://app/index.html", R"({"type":"wrapper-init"})");
  extensions.PostJsonToPage(R"({"late":1})");

  EXPECT_STREQ(extensions.GetDirectoryPath("<documents>"), "/home/u/Documents");
  // The angle brackets are part of the token; a name without them is unknown and gives an empty
  // string, not null.
  EXPECT_STREQ(extensions.GetDirectoryPath("documents"), "");
  EXPECT_THAT(
      page.PostedJson(),
      ElementsAre(
          R"({"type":"directory-handles"})",
          R"({"canSetWindowPosition":true,"registeredComponentIds":[],"type":"wrapper-init-response"})",
          R"({"early":1})", R"({"late":1})"));
}

}  // namespace
}  // namespace arbora
