// The one way out to the page: plug-ins' texts held back until the handshake, the bridge's own
// messages at once, nothing without a web view.
#include "arbora/bridge/page_outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_browser.h"

namespace arbora {
namespace {

using testing::ElementsAre;

TEST(PageOutboxTest, PluginTextsWaitForTheHandshakeWhileTheBridgesGoAtOnce) {
  fakes::FakeWebView page;
  PageOutbox outbox;
  outbox.Connect(&page);
  outbox.PostFromPlugin("p1");
  outbox.Post("bridge");
  outbox.PostFromPlugin("p2");
  EXPECT_THAT(page.PostedJson(), ElementsAre("bridge"));

  outbox.Open();
  outbox.PostFromPlugin("p3");
  outbox.Open();
  EXPECT_THAT(page.PostedJson(), ElementsAre("bridge", "p1", "p2", "p3"));
}

TEST(PageOutboxTest, WithoutAWebViewPostsAreDroppedAndTheHandshakeStillOpens) {
  PageOutbox outbox;
  outbox.PostFromPlugin("held");
  outbox.Post("lost", {"/a"});
  outbox.Open();
  fakes::FakeWebView page;
  outbox.Connect(&page);
  outbox.PostFromPlugin("direct");
  EXPECT_THAT(page.PostedJson(), ElementsAre("direct"));
  outbox.Connect(nullptr);
  outbox.PostFromPlugin("gone");
  EXPECT_THAT(page.PostedJson(), ElementsAre("direct"));
}

TEST(PageOutboxTest, FolderPathsStayWhereTheyAreUntilTheirTokenIsWrittenAgain) {
  PageOutbox outbox;
  EXPECT_EQ(outbox.FolderPath("<documents>"), nullptr);
  outbox.SetFolderToken("<documents>", "/home/u/Documents");
  outbox.SetFolderToken("<videos>", "/home/u/Videos");
  const std::string* documents = outbox.FolderPath("<documents>");
  outbox.SetFolderToken("<videos>", "/mnt/videos");
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(*documents, "/home/u/Documents");
  EXPECT_EQ(*outbox.FolderPath("<videos>"), "/mnt/videos");
  EXPECT_EQ(outbox.FolderPath("documents"), nullptr);
}

#ifdef ARBORA_THREAD_CHECKS
// A plug-in that posts from a thread of its own is stopped at once, not left to race the page.
TEST(PageOutboxDeathTest, APostFromAnotherThreadStops) {
  fakes::FakeWebView page;
  PageOutbox outbox;
  outbox.Connect(&page);
  outbox.Open();
  EXPECT_DEATH(std::thread([&outbox] { outbox.PostFromPlugin("late"); }).join(), "wrong thread");
}
#endif

}  // namespace
}  // namespace arbora
