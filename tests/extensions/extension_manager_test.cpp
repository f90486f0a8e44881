// The host's binding to Trellis: loading it from the app folder, relaying to it, and handing
// what plug-ins post and ask to the page port.
#include "arbora/extensions/extension_manager.h"

#include <gtest/gtest.h>

#include "extension_test_support.h"

namespace arbora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the page: posts are kept in order of arrival, and folder tokens are answered from
// a map the test fills.
class RecordingPage final : public PagePort {
 public:
  void PostFromPlugin(const std::string& json) override { posted.push_back(json); }
  // The pointer leads into the map and stays valid while that entry exists, since std::map does
  // not move its nodes. An unknown token gives null.
  const std::string* FolderPath(const std::string& token) const override {
    const auto it = tokens.find(token);
    return it == tokens.end() ? nullptr : &it->second;
  }

  std::vector<std::string> posted;
  std::map<std::string, std::string> tokens;
};

// The manager is declared last and so destroyed first, while the folder, loader and page it was
// given still exist.
class ExtensionManagerTest : public ::testing::Test {
 protected:
  // Nothing is loaded yet: a test first copies its libraries into the folder, then calls Load()
  // itself. A second call would replace the manager and end the reference returned before.
  ExtensionManager& MakeManager(const std::string& packageJson = "{}") {
    manager_ = std::make_unique<ExtensionManager>(loader_, folder_.Path(), "www/", "/data/user/",
                                                  packageJson, page_);
    return *manager_;
  }

  // Builds the package.json that scripted plug-ins read: "log" names their shared log file and
  // "plugins" maps each file name to its script.
  std::string ScriptWithLog(const nlohmann::json& plugins) const {
    return nlohmann::json{{"log", folder_.LogPath()}, {"plugins", plugins}}.dump();
  }

  AppFolder folder_;
  PosixLibraryLoader loader_;
  RecordingPage page_;
  std::unique_ptr<ExtensionManager> manager_;
};

// The folder is empty here, so this also covers relaying a message and releasing when no library
// was ever bound.
TEST_F(ExtensionManagerTest, WithoutTrellisNothingIsBoundAndNoIdsAreReported) {
  auto& manager = MakeManager();
  manager.Load();
  EXPECT_FALSE(manager.IsBound());
  EXPECT_THAT(manager.RegisteredComponentIds(), IsEmpty());
  manager.OnExtensionMessage(R"({"type":"extension-message"})");
  manager.Release();
}

TEST_F(ExtensionManagerTest, TrellisMissingExportsIsLoadedNeverCalledAndUnloaded) {
  folder_.Copy(PARTIAL_TRELLIS_PATH, "Trellis.so");
  auto& manager = MakeManager();
  manager.Load();
  EXPECT_FALSE(manager.IsBound());
  manager.OnMainWindowCreated(nullptr);
  manager.OnExtensionMessage(R"({"type":"extension-message"})");
  EXPECT_THAT(folder_.LogLines(), ElementsAre("load"));
  manager.Release();
  EXPECT_THAT(folder_.LogLines(), ElementsAre("load", "unload"));
}

// The files are copied b first, so the order a, b at the end does not come from the order of
// copying. The ids "z", "a" and "b" likewise come back sorted across both plug-ins.
TEST_F(ExtensionManagerTest, RelaysToTrellisAndReleasesItsPluginsBeforeUnloadingIt) {
  folder_.Copy(TRELLIS_PATH, "Trellis.so");
  folder_.Copy(SCRIPTED_PLUGIN_PATH, "b.ext.so");
  folder_.Copy(SCRIPTED_PLUGIN_PATH, "a.ext.so");
  auto& manager = MakeManager(ScriptWithLog(
      {{"a.ext.so", {{"register", {"z", "a"}}}}, {"b.ext.so", {{"register", {"b"}}}}}));
  manager.Load();
  ASSERT_TRUE(manager.IsBound());
  EXPECT_THAT(manager.RegisteredComponentIds(), ElementsAre("a", "b", "z"));
  int window = 0;
  manager.OnMainWindowCreated(&window);
  manager.Release();
  EXPECT_FALSE(manager.IsBound());
  // Lines from loading, registering and the window call come first, so just the last four are
  // compared. The size check keeps log.end() - 4 inside the vector.
  const auto log = folder_.LogLines();
  ASSERT_GE(log.size(), 4u);
  EXPECT_THAT(
      std::vector<std::string>(log.end() - 4, log.end()),
      ElementsAre("destroy a.ext.so", "unload a.ext.so", "destroy b.ext.so", "unload b.ext.so"));
}

// The texts are copied: the caller's buffer may be gone once the call returns.
TEST_F(ExtensionManagerTest, PluginTextsGoToThePagePortAsCopies) {
  auto& manager = MakeManager();
  std::string text = R"({"n":1})";
  manager.PostJsonToPage(text.c_str());
  // The same buffer now holds the second text, so a first entry that still reads 1 was taken over
  // during the first call.
  text.assign(R"({"n":2})");
  manager.PostJsonToPage(text.c_str());
  EXPECT_THAT(page_.posted, ElementsAre(R"({"n":1})", R"({"n":2})"));
}

TEST_F(ExtensionManagerTest, DirectoryPathsComeFromThePagePortsTokensAndStayValid) {
  auto& manager = MakeManager();
  EXPECT_STREQ(manager.GetDirectoryPath("<documents>"), "");
  // Tokens are filled in after the manager was built and after a first lookup gave "", so an
  // answer has to be looked up anew on each call.
  page_.tokens = {{"<documents>", "/home/user/Documents"}, {"<pictures>", "/home/user/Pictures"}};
  const char* documents = manager.GetDirectoryPath("<documents>");
  EXPECT_STREQ(manager.GetDirectoryPath("<pictures>"), "/home/user/Pictures");
  // Read after the second lookup on purpose: a single buffer reused between calls would now hold
  // the pictures folder.
  EXPECT_STREQ(documents, "/home/user/Documents");
  EXPECT_STREQ(manager.GetDirectoryPath("documents"), "");
}

// The line break, the extra space and the non-ASCII bytes would not all survive parsing the text
// and writing it again.
TEST_F(ExtensionManagerTest, PackageJsonIsReturnedByteForByte) {
  const std::string text = "{\"name\":\"app\",\r\n \"x\":\"\xc3\xa9\"}\n";
  EXPECT_EQ(MakeManager(text).GetPackageJson(), text);
}

// The shipped example, end to end through the real Trellis: its load-time messages and its
// replies reach the page port in order.
TEST_F(ExtensionManagerTest, EchoExamplePluginAnswersThroughTheHost) {
  folder_.Copy(TRELLIS_PATH, "Trellis.so");
  folder_.Copy(ECHO_PLUGIN_PATH, "echo.ext.so");
  auto& manager = MakeManager(R"({"name":"app","echo":{"greeting":"hi"}})");
  manager.Load();
  EXPECT_THAT(manager.RegisteredComponentIds(), ElementsAre("echo"));
  manager.OnExtensionMessage(
      R"({"type":"extension-message","componentId":"echo","messageId":"echo",)"
      R"("asyncId":4,"params":[true,1.5,"é",null]})");
  // The first two posts date from Load(), the third answers the message. The params array comes
  // back as an object keyed by position, and asyncId 4 returns as 4.0 because it travels as a
  // double.
  EXPECT_THAT(
      page_.posted,
      ElementsAre(
          R"({"asyncId":-1.0,"componentId":"echo","messageId":"loaded",)"
          R"("params":{"greeting":"hi"},"type":"extension-message"})",
          R"({"logType":"normal","message":"echo: every plug-in has been loaded","type":"log-to-console"})",
          R"({"asyncId":4.0,"componentId":"echo","messageId":"echo",)"
          R"("params":{"0":true,"1":1.5,"2":"é","3":null},"type":"extension-message"})"));
  manager.OnExtensionMessage(
      R"({"type":"extension-message","componentId":"echo","messageId":"log","params":[1,"careful"]})");
  EXPECT_EQ(page_.posted.back(),
            R"({"logType":"warning","message":"careful","type":"log-to-console"})");
  // Two posts from loading, one echo reply and one log line make four, so neither message caused
  // an extra post.
  EXPECT_EQ(page_.posted.size(), 4U);
  manager.Release();
}

}  // namespace
}  // namespace arbora::testing
