// Trellis as the host sees it: the real library, real plug-in files in a folder of their own,
// and a host that records what reaches the page.
#include <gtest/gtest.h>

#include "extension_test_support.h"

namespace arbora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A plug-in that only loads. (A bare {} would be null, which the plug-in refuses.)
const nlohmann::json kPlain = nlohmann::json::object();

// A test calls AddPlugins, then Init, then Send. Member order counts: config_ reads the log path
// from folder_, and trellis_ is destroyed before the app and folder it was given.
class TrellisTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the library is still loaded for this call. Tests
  // that never called Init, or released by themselves, skip it.
  ~TrellisTest() override {
    if (initialised_) trellis_.release();
  }

  // One copy of the scripted plug-in per name, each doing what its script says.
  void AddPlugins(const nlohmann::json& scripts) {
    for (const auto& [name, script] : scripts.items()) folder_.Copy(SCRIPTED_PLUGIN_PATH, name);
    // Replaces the scripts of an earlier call, so all plug-ins of a test belong in one call.
    config_["plugins"] = scripts;
  }

  const char* const* InitRaw() {
    // The configuration has to be in place before init, because plug-ins read it while they load.
    // Later changes to config_ do not reach them.
    app_.packageJson = config_.dump();
    initialised_ = true;
    return trellis_.init(folder_.Path().c_str(), "www/", "/data/user/", &app_);
  }
  std::vector<std::string> Init() { return ToVector(InitRaw()); }

  void SendText(const std::string& text) { trellis_.onExtensionMessage(text.c_str()); }
  // An asyncId of -1 leaves the member out of the message, and the plug-in then sees -1 as well.
  // Braced params such as {"k"} become a JSON array with one element.
  void Send(const std::string& componentId, const std::string& messageId,
            const nlohmann::json& params, double asyncId = -1) {
    nlohmann::json message = {{"type", "extension-message"},
                              {"componentId", componentId},
                              {"messageId", messageId},
                              {"params", params}};
    if (asyncId != -1) message["asyncId"] = asyncId;
    SendText(message.dump());
  }

  AppFolder folder_;
  RecordingWrapperApp app_;
  Trellis trellis_{TRELLIS_PATH};
  nlohmann::json config_ = {{"log", folder_.LogPath()}};
  bool initialised_ = false;
};

// An empty result is still an array, ended by null, so a caller can walk it without a special
// case. The text file shows that a folder with unrelated files counts as having no plug-ins.
TEST_F(TrellisTest, WithNoPluginFilesInitReturnsOnlyTheNullEntry) {
  folder_.Write("readme.txt", "no plug-ins here");
  const char* const* ids = InitRaw();
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids[0], nullptr);
}

// "Z" (5A) sorts before "a" (61). The broken file is passed over without stopping the others,
// ".off" spoils the suffix, and the subfolder is not searched. Neither of the two valid copies
// left out writes an "init" line.
TEST_F(TrellisTest, LoadsOnlyPluginFilesOfTheAppFolderInByteOrder) {
  AddPlugins({{"b.ext.so", kPlain}, {"a.ext.so", kPlain}, {"Z.ext.so", kPlain}});
  folder_.Write("broken.ext.so", "not a library");
  folder_.Copy(SCRIPTED_PLUGIN_PATH, "c.ext.so.off");
  folder_.Copy(SCRIPTED_PLUGIN_PATH, "sub/d.ext.so");
  Init();
  EXPECT_THAT(folder_.LogLines(), ElementsAre("init Z.ext.so", "init a.ext.so", "init b.ext.so"));
}

// Ids of both plug-ins are merged and sorted: "ab" precedes the longer "abc", and "abc" precedes
// "alpha" because b is less than l. "x" appears once.
TEST_F(TrellisTest, ReportsIdsSortedByBytesAndTheFirstPluginKeepsADuplicate) {
  AddPlugins({{"a.ext.so", {{"register", {"alpha", "abc", "x"}}}},
              {"b.ext.so", {{"register", {"Zeta", "ab", "x"}}}}});
  EXPECT_THAT(Init(), ElementsAre("Zeta", "ab", "abc", "alpha", "x"));
  EXPECT_THAT(folder_.LogLines(), ::testing::Contains("register b.ext.so x false"));
  // Confirms that routing agrees with the list: the message for "x" goes to a.ext.so, which loaded
  // first.
  Send("x", "describe", nlohmann::json::array());
  EXPECT_THAT(app_.ConsoleMessages(), ElementsAre(StartsWith("a.ext.so ")));
}

// The log shows a.ext.so unloaded before b.ext.so is started. It has no "destroy" line, since a
// plug-in that refuses hands over no object to destroy.
TEST_F(TrellisTest, RefusingPluginIsUnloadedAtOnceAndItsIdsAreWithdrawn) {
  AddPlugins({{"a.ext.so", {{"register", {"gone"}}, {"refuse", true}}},
              {"b.ext.so", {{"register", {"kept"}}}}});
  EXPECT_THAT(Init(), ElementsAre("kept"));
  EXPECT_THAT(folder_.LogLines(),
              ElementsAre("init a.ext.so", "register a.ext.so gone true", "unload a.ext.so",
                          "init b.ext.so", "register b.ext.so kept true"));
  Send("gone", "describe", nlohmann::json::array());
  EXPECT_THAT(app_.posted, IsEmpty());
  // The withdrawn id is free again, so another plug-in can take it, even after loading has
  // finished.
  Send("kept", "register", {"gone"});
  EXPECT_THAT(app_.ConsoleMessages(), ElementsAre("registered"));
}

// Declaring version 2 is what brings the call. Plug-ins with version 1 or none are passed over,
// otherwise "never" would appear among the ids. The call comes after the last "init" line but
// before Init returns, which is how "late" gets into the list.
TEST_F(TrellisTest, Version2PluginIsToldAfterEveryFileWasTriedAndItsLateIdsAreReported) {
  AddPlugins({{"a.ext.so", {{"version", 2}, {"registerWhenAllLoaded", {"late"}}}},
              {"b.ext.so", {{"registerWhenAllLoaded", {"never"}}}},
              {"c.ext.so", {{"version", 1}, {"registerWhenAllLoaded", {"never"}}}}});
  EXPECT_THAT(Init(), ElementsAre("late"));
  EXPECT_THAT(folder_.LogLines(),
              ElementsAre("init a.ext.so", "init b.ext.so", "init c.ext.so", "all-loaded a.ext.so",
                          "register a.ext.so late true"));
}

// Both plug-ins receive the window pointer, in load order. "win" is registered after Init has
// returned its list, so it is missing there, yet a message sent to it arrives.
TEST_F(TrellisTest, IdRegisteredWhenTheWindowExistsIsRoutedButNotReported) {
  AddPlugins(
      {{"a.ext.so", {{"register", {"a"}}, {"registerOnWindow", {"win"}}}}, {"b.ext.so", kPlain}});
  EXPECT_THAT(Init(), ElementsAre("a"));
  int window = 0;
  trellis_.onMainWindowCreated(&window);
  // Uses the same "%p" format as the plug-in, so the two texts can be compared directly.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&window));
  EXPECT_THAT(folder_.LogLines(),
              ElementsAre("init a.ext.so", "register a.ext.so a true", "init b.ext.so",
                          std::string("window a.ext.so ") + expected, "register a.ext.so win true",
                          std::string("window b.ext.so ") + expected));
  Send("win", "describe", nlohmann::json::array());
  EXPECT_THAT(app_.ConsoleMessages(), ElementsAre("a.ext.so asyncId=-1 params=null"));
}

TEST_F(TrellisTest, ReleaseDestroysAndUnloadsEachPluginBeforeTheNextAndLeavesTheIds) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}, {"b.ext.so", {{"register", {"b"}}}}});
  const char* const* ids = InitRaw();
  // Drops the lines written while loading, so the log holds just what release causes.
  std::filesystem::remove(folder_.LogPath());
  trellis_.release();
  // Keeps the fixture's destructor from releasing a second time.
  initialised_ = false;
  EXPECT_THAT(folder_.LogLines(), ElementsAre("destroy a.ext.so", "unload a.ext.so",
                                              "destroy b.ext.so", "unload b.ext.so"));
  // The array and its strings are read after release, so they must outlive the plug-ins that
  // registered the ids.
  EXPECT_THAT(ToVector(ids), ElementsAre("a", "b"));
}

// The content folder is the app folder joined with the relative "www/", while the user folder is
// passed on unchanged. "documents" without the angle brackets is no known token, so its path is
// empty and " host=1" follows "dir=" directly.
TEST_F(TrellisTest, PluginSeesTheFoldersTheHostVersionAndTheHostsDirectoryPaths) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}});
  app_.folders["<documents>"] = "/home/user/Documents";
  Init();
  Send("a", "folders", {"<documents>"});
  Send("a", "folders", {"documents"});
  const std::string folders =
      "app=" + folder_.Path() + " content=" + folder_.Path() + "www/ user=/data/user/ dir=";
  EXPECT_THAT(app_.ConsoleMessages(),
              ElementsAre(folders + "/home/user/Documents host=1", folders + " host=1"));
}

// The shared value is an address inside a.ext.so's process memory: b.ext.so must print the same
// pointer. After removal the lookup gives null, which "%p" prints as "(nil)" with glibc.
TEST_F(TrellisTest, SharedValuesPassBetweenPluginsUntilRemoved) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}, {"b.ext.so", {{"register", {"b"}}}}});
  Init();
  Send("a", "shared-set", {"k"});
  Send("b", "shared-get", {"k"});
  Send("a", "shared-remove", {"k"});
  Send("b", "shared-get", {"k"});
  const auto messages = app_.ConsoleMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(messages[2], "(nil)");
}

// The plug-in sends from its init function without having registered an id, so componentId is
// empty. The message still goes out at once instead of waiting for loading to end.
TEST_F(TrellisTest, MessagesSentWhileLoadingCarryTheSenderIdRegisteredSoFar) {
  AddPlugins({{"a.ext.so", {{"sendOnInit", true}}}});
  Init();
  EXPECT_THAT(app_.posted, ElementsAre(R"({"asyncId":-1.0,"componentId":"","messageId":"hello",)"
                                       R"("params":{},"type":"extension-message"})"));
}

// The exception does not come out of Trellis, and it leaves the plug-in registered. Nothing is
// posted about it, so the one console message is the answer to "describe".
TEST_F(TrellisTest, PluginThatThrowsStillReceivesTheNextMessage) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}});
  Init();
  Send("a", "throw", nlohmann::json::array());
  Send("a", "describe", nlohmann::json::array());
  EXPECT_THAT(app_.ConsoleMessages(), ElementsAre("a.ext.so asyncId=-1 params=null"));
}

// Exactly two posts, both error texts, show that neither bad attempt reached the page and that the
// plug-in could catch the exception itself. Number 316 is the JSON library's error for writing
// invalid UTF-8.
TEST_F(TrellisTest, TextsThatAreNotUtf8RaiseTheWritersErrorToThePluginAndSendNothing) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}});
  Init();
  Send("a", "bad-utf8", nlohmann::json::array());
  const auto messages = app_.ConsoleMessages();
  EXPECT_EQ(app_.posted.size(), 2u);
  EXPECT_THAT(messages, ElementsAre(StartsWith("[json.exception.type_error.316]"),
                                    StartsWith("[json.exception.type_error.316]")));
}

// Page to plug-in: the text the page posts, and what the plug-in saw ("" when it was not
// called at all).
struct RoutingCase {
  const char* name;
  std::string message;
  std::string seen;
  // Makes GoogleTest print the case name instead of the raw bytes of the struct.
  friend void PrintTo(const RoutingCase& c, std::ostream* out) { *out << c.name; }
};

class TrellisRoutingTest : public TrellisTest, public ::testing::WithParamInterface<RoutingCase> {};

// The plug-in registers "" as well, so the case with an empty componentId is dropped for being
// empty and not for lack of a receiver.
TEST_P(TrellisRoutingTest, DeliversWellFormedMessagesAndDropsTheRest) {
  AddPlugins({{"a.ext.so", {{"register", {"a", ""}}}}});
  Init();
  SendText(GetParam().message);
  if (GetParam().seen.empty()) {
    EXPECT_THAT(app_.posted, IsEmpty());
  } else {
    EXPECT_THAT(app_.ConsoleMessages(), ElementsAre("a.ext.so " + GetParam().seen));
  }
}

// Joins string literals at compile time, so the argument must be a literal too and must start with
// its own comma. ROUTED("") is still valid JSON, just without params.
#define ROUTED(extra) \
  R"({"type":"extension-message","componentId":"a","messageId":"describe")" extra "}"

// In the text seen, type 0 is a boolean, 1 a number, 2 a string and 3 anything else: null, object
// or array. An asyncId of the wrong type does not drop the message but reads as -1, whereas params
// must be an array. 18446744073709551615 does not fit a double exactly and arrives as
// 1.8446744073709552e+19.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrellisRoutingTest,
    ::testing::Values(
        RoutingCase{"EmptyParams", ROUTED(R"(,"params":[])"), "asyncId=-1 params=null"},
        RoutingCase{"AsyncIdNumber", ROUTED(R"(,"params":[],"asyncId":7)"),
                    "asyncId=7 params=null"},
        RoutingCase{"AsyncIdFraction", ROUTED(R"(,"params":[],"asyncId":2.5)"),
                    "asyncId=2.5 params=null"},
        RoutingCase{"AsyncIdString", ROUTED(R"(,"params":[],"asyncId":"7")"),
                    "asyncId=-1 params=null"},
        RoutingCase{"EveryKindOfElement", ROUTED(R"(,"params":[true,2,"s",null,{},[]])"),
                    "asyncId=-1 params=0:1:-,1:2:-,2:0:s,3:0:-,3:0:-,3:0:-"},
        RoutingCase{"NumbersAndText",
                    ROUTED(R"(,"params":[false,0.5,-1,18446744073709551615,"é"])"),
                    "asyncId=-1 params=0:0:-,1:0.5:-,1:-1:-,1:1.8446744073709552e+19:-,2:0:é"},
        RoutingCase{"MembersInAnyOrderAndExtraMembers",
                    R"({"params":[1],"extra":true,"messageId":"describe","asyncId":3,)"
                    R"("componentId":"a","type":"extension-message"})",
                    "asyncId=3 params=1:1:-"},
        RoutingCase{"NotJson", R"({"type":"extension-message",)", ""},
        RoutingCase{"Comment", "/* c */" ROUTED(R"(,"params":[])"), ""},
        RoutingCase{"ArrayDocument", "[" ROUTED(R"(,"params":[])") "]", ""},
        RoutingCase{"TypeInOtherCase",
                    R"({"type":"Extension-message","componentId":"a","messageId":"describe",)"
                    R"("params":[]})",
                    ""},
        RoutingCase{"NoType", R"({"componentId":"a","messageId":"describe","params":[]})", ""},
        RoutingCase{"UnregisteredId",
                    R"({"type":"extension-message","componentId":"b","messageId":"describe",)"
                    R"("params":[]})",
                    ""},
        RoutingCase{"NumericComponentId",
                    R"({"type":"extension-message","componentId":1,"messageId":"describe",)"
                    R"("params":[]})",
                    ""},
        RoutingCase{"EmptyComponentIdEvenWhenRegistered",
                    R"({"type":"extension-message","componentId":"","messageId":"describe",)"
                    R"("params":[]})",
                    ""},
        RoutingCase{"EmptyMessageId",
                    R"({"type":"extension-message","componentId":"a","messageId":"","params":[]})",
                    ""},
        RoutingCase{"NoMessageId", R"({"type":"extension-message","componentId":"a","params":[]})",
                    ""},
        RoutingCase{"NoParams", ROUTED(""), ""},
        RoutingCase{"ParamsObject", ROUTED(R"(,"params":{})"), ""},
        RoutingCase{"ParamsString", ROUTED(R"(,"params":"[]")"), ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Plug-in to page: the records the plug-in sends (key, type, value triples; a string value of
// a numeric record is read with strtod) and the exact text the page receives.
struct WriterCase {
  // "posted" starts at the value of asyncId and ends with params; the test adds the constant text
  // around it.
  const char* name;
  nlohmann::json records;
  double asyncId;
  std::string posted;
  friend void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }
};

class TrellisWriterTest : public TrellisTest, public ::testing::WithParamInterface<WriterCase> {};

// The message is addressed to "first", yet the reply carries "sender", the id registered last. The
// expected text is compared whole, so member order and spacing count too.
TEST_P(TrellisWriterTest, WritesCompactSortedJsonUnderTheLastRegisteredId) {
  AddPlugins({{"a.ext.so", {{"register", {"first", "sender"}}}}});
  Init();
  // Starts as the array ["reply"], to which the records are appended flat: "k", 1, 1 gives
  // ["reply","k",1,1], the layout that the plug-in's "send" action reads.
  nlohmann::json params = {"reply"};
  params.insert(params.end(), GetParam().records.begin(), GetParam().records.end());
  Send("first", "send", params, GetParam().asyncId);
  EXPECT_THAT(app_.posted, ElementsAre(R"({"asyncId":)" + GetParam().posted +
                                       R"(,"type":"extension-message"})"));
}

// A boolean is true for any number but zero, so 0.5 and NaN are true and -0 is false. Numbers are
// written as floats, hence 3.0 and -0.0, and NaN and the infinities become null because JSON
// cannot express them. Types other than 0, 1 and 2 also give null. For a repeated key the later
// record is ignored, even if its type differs, and "é" sorts last because its first byte is C3.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrellisWriterTest,
    ::testing::Values(
        WriterCase{"NoRecords", nlohmann::json::array(), -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply","params":{})"},
        WriterCase{"AsyncIdAlwaysAFloat", nlohmann::json::array(), 7,
                   R"(7.0,"componentId":"sender","messageId":"reply","params":{})"},
        WriterCase{"Booleans",
                   {"t", 0, 1, "half", 0, 0.5, "negzero", 0, "-0", "nan", 0, "nan", "zero", 0, 0},
                   -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply",)"
                   R"("params":{"half":true,"nan":true,"negzero":false,"t":true,"zero":false})"},
        WriterCase{"Numbers",
                   {"int", 1,      3, "neg0", 1,      "-0", "nan", 1,     "nan", "inf", 1,
                    "inf", "ninf", 1, "-inf", "frac", 1,    0.25,  "big", 1,     1e300},
                   -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply","params":{"big":1e+300,)"
                   R"("frac":0.25,"inf":null,"int":3.0,"nan":null,"neg0":-0.0,"ninf":null})"},
        WriterCase{"StringsAndOtherTypes",
                   {"s", 2, "é\"\n", "other", 3, 1, "seven", 7, 1, "negative", -1, 1},
                   -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply",)"
                   R"("params":{"negative":null,"other":null,"s":"é\"\n","seven":null})"},
        WriterCase{"FirstOfDuplicateKeysWins",
                   {"k", 1, 1, "k", 2, "text"},
                   -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply","params":{"k":1.0})"},
        WriterCase{"KeysInByteOrder",
                   {"b", 1, 1, "B", 1, 2, "ab", 1, 3, "a", 1, 4, "é", 1, 5},
                   -1,
                   R"(-1.0,"componentId":"sender","messageId":"reply",)"
                   R"("params":{"B":2.0,"a":4.0,"ab":3.0,"b":1.0,"é":5.0})"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// "type" is the number the plug-in casts to its log type, including values that have no name;
// "logType" is the word expected in the post.
struct LogCase {
  const char* name;
  int type;
  const char* logType;
  friend void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }
};

class TrellisLogTest : public TrellisTest, public ::testing::WithParamInterface<LogCase> {};

// The braces make a two-element array, number then text, as the plug-in's "log" action expects.
TEST_P(TrellisLogTest, WritesTheLogTypeNamedByTheNumber) {
  AddPlugins({{"a.ext.so", {{"register", {"a"}}}}});
  Init();
  Send("a", "log", {GetParam().type, "hello é"});
  EXPECT_THAT(app_.posted, ElementsAre(std::string(R"({"logType":")") + GetParam().logType +
                                       R"(","message":"hello é","type":"log-to-console"})"));
}

// Numbers outside 0 to 2, here 5 and -1, are written as "normal" rather than dropped.
INSTANTIATE_TEST_SUITE_P(Cases, TrellisLogTest,
                         ::testing::Values(LogCase{"Normal", 0, "normal"},
                                           LogCase{"Warning", 1, "warning"},
                                           LogCase{"Error", 2, "error"},
                                           LogCase{"Unlisted", 5, "normal"},
                                           LogCase{"Negative", -1, "normal"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace arbora::testing
