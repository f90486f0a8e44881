/*
 * Feeds JSON text to ParseAppConfig and checks the AppConfig it fills and the optional
 * ConfigReport it writes beside it. Members of a wrong type get their defaults and unknown keys
 * are skipped, and the report can list both as warnings. Broken syntax, an unusable name, an
 * unknown mode or a bad colour array throws instead, with the cause for the developer in the
 * report's error. Three tables hold the tolerated, the rejected and the warned-about documents,
 * each run through one test body.
 */
#include "arbora/config/app_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace arbora {
namespace {

// Passes no report and lets exceptions through, so a document that is wrongly refused fails the
// calling test.
AppConfig Parse(const std::string& text) {
  AppConfig config;
  ParseAppConfig(text, config);
  return config;
}

TEST(ParseAppConfigTest, ANameAloneGivesEveryDefault) {
  const AppConfig config = Parse(R"({"name":"game"})");
  EXPECT_EQ(config.name, "game");
  EXPECT_EQ(config.main, "index.html");
  EXPECT_EQ(config.title, "Arbora");
  EXPECT_EQ(config.width, 1024);
  EXPECT_EQ(config.height, 768);
  EXPECT_EQ(config.icon, "");
  EXPECT_TRUE(config.caption);
  EXPECT_TRUE(config.resizable);
  EXPECT_EQ(config.backgroundColor, (BackgroundColor{0, 0, 0}));
  EXPECT_EQ(config.chromiumArgs, "");
  EXPECT_EQ(config.contentMode, ContentMode::Bundle);
  EXPECT_EQ(config.distributionMode, DistributionMode::Evergreen);
  EXPECT_EQ(config.hostingMode, HostingMode::Windowed);
  EXPECT_TRUE(config.enableDevtools);
  EXPECT_TRUE(config.allowHostInputProcessing);
  EXPECT_TRUE(config.directFetch);
  EXPECT_TRUE(config.directImages);
  EXPECT_EQ(config.installWebView2Message, kDefaultInstallWebView2Message);
  EXPECT_EQ(config.downloadingMessage, "Downloading...");
  EXPECT_EQ(config.installWebView2FailedMessage, kDefaultInstallWebView2FailedMessage);
  // The texts name this platform's engine and promise no install: whether one can happen is
  // known only on the player's machine.
  for (const std::string& text :
       {config.installWebView2Message, config.installWebView2FailedMessage}) {
    // These are plain substring searches, so a longer word that contains "will" would fail the
    // test too; mind this when rewording the messages.
    EXPECT_NE(text.find("WebKitGTK 4.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Microsoft"), std::string::npos) << text;
    EXPECT_EQ(text.find("will"), std::string::npos) << text;
  }
}

// The values checked here all differ from their defaults, so a member the parser skips shows up as
// a failure. The nested extra object must not stop the parse.
TEST(ParseAppConfigTest, ReadsEveryMember) {
  const AppConfig config = Parse(R"({
    "name": "game", "main": "start.html", "chromium-args": "--x",
    "window": {"title": "T", "width": 800.9, "height": 600, "icon": "i.png", "caption": false,
               "resizable": false, "background-color": [255, 128, 0]},
    "settings": {"content-mode": "remote", "distribution-mode": "fixed",
                 "hosting-mode": "window-to-visual", "enable-devtools": false,
                 "allow-host-input-processing": false, "direct-fetch": false,
                 "direct-images": false},
    "messages": {"install-webview2": "a", "downloading": "b", "install-webview2-failed": "c"},
    "extra": {"deep": [1, {"ignored": true}]}
  })");
  EXPECT_EQ(config.main, "start.html");
  EXPECT_EQ(config.chromiumArgs, "--x");
  EXPECT_EQ(config.title, "T");
  // 800.9 is cut to 800, not rounded to 801.
  EXPECT_EQ(config.width, 800);
  EXPECT_EQ(config.height, 600);
  EXPECT_EQ(config.icon, "i.png");
  EXPECT_FALSE(config.caption);
  EXPECT_FALSE(config.resizable);
  EXPECT_EQ(config.backgroundColor, (BackgroundColor{255, 128, 0}));
  EXPECT_EQ(config.contentMode, ContentMode::Remote);
  EXPECT_EQ(config.distributionMode, DistributionMode::Fixed);
  EXPECT_EQ(config.hostingMode, HostingMode::WindowToVisual);
  EXPECT_FALSE(config.enableDevtools);
  EXPECT_FALSE(config.allowHostInputProcessing);
  EXPECT_FALSE(config.directFetch);
  EXPECT_FALSE(config.directImages);
  EXPECT_EQ(config.installWebView2Message, "a");
  EXPECT_EQ(config.downloadingMessage, "b");
  EXPECT_EQ(config.installWebView2FailedMessage, "c");
}

// One document with input the parser must put up with. The check is a function because the cases
// look at members of different types, which one expected value could not cover.
struct LenientCase {
  const char* name;
  const char* document;
  std::function<void(const AppConfig&)> check;
};

class LenientMembersTest : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientMembersTest, WrongTypesFallBackToDefaults) {
  GetParam().check(Parse(GetParam().document));
}

// null counts as a missing value, and a window that is not an object leaves the window members at
// their defaults. Types are checked but sizes are not: a height of -5 is kept as written, so code
// that uses it cannot count on a positive number. A UTF-8 byte order mark before the object is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientMembersTest,
    testing::Values(
        LenientCase{"WindowIsANumber", R"({"name":"n","window":5})",
                    [](const AppConfig& c) { EXPECT_EQ(c.width, 1024); }},
        LenientCase{"WindowIsNull", R"({"name":"n","window":null})",
                    [](const AppConfig& c) { EXPECT_EQ(c.title, "Arbora"); }},
        LenientCase{"WidthAsString", R"({"name":"n","window":{"width":"800"}})",
                    [](const AppConfig& c) { EXPECT_EQ(c.width, 1024); }},
        LenientCase{"WidthAsBoolean", R"({"name":"n","window":{"width":true}})",
                    [](const AppConfig& c) { EXPECT_EQ(c.width, 1024); }},
        LenientCase{"NegativeSizeKept", R"({"name":"n","window":{"height":-5}})",
                    [](const AppConfig& c) { EXPECT_EQ(c.height, -5); }},
        LenientCase{"CaptionAsNumber", R"({"name":"n","window":{"caption":0}})",
                    [](const AppConfig& c) { EXPECT_TRUE(c.caption); }},
        LenientCase{"ColourLowBits", R"({"name":"n","window":{"background-color":[256,-1,1.5]}})",
                    [](const AppConfig& c) {
                      // A colour part is cut to a whole number and keeps its low 8 bits: 256 is
                      // 0x100 and gives 0, -1 has all bits set and gives 255, and 1.5 gives 1.
                      EXPECT_EQ(c.backgroundColor, (BackgroundColor{0, 255, 1}));
                    }},
        LenientCase{"ColourWrapsAndBooleans",
                    R"({"name":"n","window":{"background-color":[300,true,127.9,9]}})",
                    [](const AppConfig& c) {
                      // 300 - 256 = 44, and 127.9 is cut to 127. Here true counts as 1, although a
                      // boolean width falls back to the default. The fourth element is ignored.
                      EXPECT_EQ(c.backgroundColor, (BackgroundColor{44, 1, 127}));
                    }},
        LenientCase{"ColourAsStringIgnored", R"({"name":"n","window":{"background-color":"red"}})",
                    [](const AppConfig& c) {
                      // A colour that is no array is ignored as a whole; a string inside the array
                      // is an error, as the rejected documents show.
                      EXPECT_EQ(c.backgroundColor, (BackgroundColor{0, 0, 0}));
                    }},
        LenientCase{
            "ModeAsNumber", R"({"name":"n","settings":{"distribution-mode":1}})",
            [](const AppConfig& c) { EXPECT_EQ(c.distributionMode, DistributionMode::Evergreen); }},
        LenientCase{
            "ModeAsNull", R"({"name":"n","settings":{"distribution-mode":null}})",
            [](const AppConfig& c) { EXPECT_EQ(c.distributionMode, DistributionMode::Evergreen); }},
        LenientCase{"RemoteLeavesOtherSettings",
                    R"({"name":"n","settings":{"content-mode":"remote"}})",
                    [](const AppConfig& c) {
                      EXPECT_EQ(c.contentMode, ContentMode::Remote);
                      // Choosing remote content does not change the hosting mode along with it.
                      EXPECT_EQ(c.hostingMode, HostingMode::Windowed);
                    }},
        LenientCase{"NumericDownloadingKeepsDefault",
                    R"({"name":"n","messages":{"downloading":3}})",
                    [](const AppConfig& c) { EXPECT_EQ(c.downloadingMessage, "Downloading..."); }},
        LenientCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF{\"name\":\"n\"}",
                    [](const AppConfig& c) { EXPECT_EQ(c.name, "n"); }},
        LenientCase{"TextEndsAtFirstNul", "{\"name\":\"n\"}\0garbage",
                    [](const AppConfig& c) { EXPECT_EQ(c.name, "n"); }}),
    [](const auto& instance) { return instance.param.name; });

TEST(ParseAppConfigTest, TextAfterAnEmbeddedNulIsIgnored) {
  // The length 14 covers the 12 characters of the object, the NUL and the brace after it. Without
  // it the string would end at the NUL and the test would prove nothing; a brace that did reach
  // the JSON parser would be an error.
  const std::string text("{\"name\":\"n\"}\0{", 14);
  EXPECT_EQ(Parse(text).name, "n");
}

// The exception a rejected document raises: the first three are types of nlohmann::json, and Text
// is a std::runtime_error with one of the parser's own messages.
enum class ErrorKind { Parse, Type, OutOfRange, Text };

struct RejectCase {
  const char* name;
  std::string document;
  ErrorKind kind;
  // Compared according to kind: the whole message for Text, a part of it for Type, and not looked
  // at for Parse and OutOfRange, whose rows leave it empty.
  const char* text;
  // What the report's error must hold for the developer.
  const char* detail;
};

class RejectedDocumentTest : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedDocumentTest, ThrowsTheExpectedErrorAndReportsItsDetail) {
  const auto& param = GetParam();
  AppConfig config;
  // Declared outside the try block because it is read after the exception, so ParseAppConfig has
  // to fill in the error before it throws.
  ConfigReport report;
  try {
    ParseAppConfig(param.document, config, &report);
    // FAIL returns from the test, so a document that was accepted does not go on to the detail
    // check.
    FAIL() << "no error";
  } catch (const nlohmann::json::parse_error&) {
    // The exceptions of nlohmann::json do not derive from std::runtime_error, so these handlers do
    // not overlap and their order is free.
    EXPECT_EQ(param.kind, ErrorKind::Parse);
  } catch (const nlohmann::json::type_error& error) {
    EXPECT_EQ(param.kind, ErrorKind::Type);
    EXPECT_NE(std::string(error.what()).find(param.text), std::string::npos) << error.what();
  } catch (const nlohmann::json::out_of_range&) {
    EXPECT_EQ(param.kind, ErrorKind::OutOfRange);
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(param.kind, ErrorKind::Text);
    EXPECT_STREQ(error.what(), param.text);
  }
  EXPECT_NE(report.error.find(param.detail), std::string::npos) << report.error;
}

// Syntax errors are told by position: 12 characters of object and a space put the stray text at
// column 14. A name must be a single folder name, which rules out blanks alone, one or two dots, a
// slash and a NUL; the report shows the NUL escaped so that it can be seen. Mode strings must
// match in case, so "Fixed" is refused, whereas a mode that is not a string merely gets the
// default. A colour needs at least three elements.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedDocumentTest,
    testing::Values(
        RejectCase{"Empty", "", ErrorKind::Parse, "", "line 1, column 1"},
        RejectCase{"Comment", "{\"name\":\"n\"} // c", ErrorKind::Parse, "", "line 1, column 14"},
        RejectCase{"TrailingComma", "{\n  \"name\": \"n\",\n}", ErrorKind::Parse, "",
                   "parse error at line 3, column 1"},
        RejectCase{"SecondValue", R"({"name":"n"} {})", ErrorKind::Parse, "", "line 1, column 14"},
        RejectCase{"IllFormedUtf8", "{\"name\":\"\xFF\"}", ErrorKind::Parse, "", "invalid string"},
        RejectCase{"EmptyObject", "{}", ErrorKind::Text, "invalid name", "name: missing"},
        RejectCase{"EmptyName", R"({"name":""})", ErrorKind::Text, "invalid name",
                   "name: \"\" is not a single folder name"},
        RejectCase{"BlankName", R"({"name":" \t "})", ErrorKind::Text, "invalid name",
                   "is not a single folder name"},
        RejectCase{"DotName", R"({"name":"."})", ErrorKind::Text, "invalid name",
                   "name: \".\" is not"},
        RejectCase{"DotDotName", R"({"name":".."})", ErrorKind::Text, "invalid name",
                   "name: \"..\" is not"},
        RejectCase{"ClimbingName", R"({"name":"../../evil"})", ErrorKind::Text, "invalid name",
                   "name: \"../../evil\" is not"},
        RejectCase{"NestedName", R"({"name":"studio/game"})", ErrorKind::Text, "invalid name",
                   "name: \"studio/game\" is not"},
        RejectCase{"AbsoluteName", R"({"name":"/tmp"})", ErrorKind::Text, "invalid name",
                   "name: \"/tmp\" is not"},
        RejectCase{"NameWithNul", R"({"name":"a\u0000b"})", ErrorKind::Text, "invalid name",
                   "name: \"a\\u0000b\" is not"},
        RejectCase{"NumericName", R"({"name":5})", ErrorKind::Text, "invalid name",
                   "name: should be a string, not a number"},
        RejectCase{"RootArray", R"(["name"])", ErrorKind::Text, "invalid name",
                   "should be an object, not an array"},
        RejectCase{"RootString", R"("name")", ErrorKind::Text, "invalid name",
                   "should be an object, not a string"},
        RejectCase{"ColourElementString", R"({"name":"n","window":{"background-color":[1,"2",3]}})",
                   ErrorKind::Type, "type must be number, but is string",
                   "window.background-color[1]: should be a number, not a string"},
        RejectCase{"ColourTooShort", R"({"name":"n","window":{"background-color":[1,2]}})",
                   ErrorKind::OutOfRange, "", "window.background-color: needs three numbers"},
        RejectCase{"DistributionCase", R"({"name":"n","settings":{"distribution-mode":"Fixed"}})",
                   ErrorKind::Text, "invalid distribution mode",
                   R"(settings.distribution-mode: "Fixed" is neither "evergreen" nor "fixed")"},
        RejectCase{"HostingMode", R"({"name":"n","settings":{"hosting-mode":"visual"}})",
                   ErrorKind::Text, "invalid hosting mode", "settings.hosting-mode: \"visual\""},
        RejectCase{"ContentMode", R"({"name":"n","settings":{"content-mode":"web"}})",
                   ErrorKind::Text, "invalid content mode", "settings.content-mode: \"web\""}),
    [](const auto& instance) { return instance.param.name; });

// Accepted names are not trimmed or cleaned: the outer spaces stay, three dots have no special
// meaning, and a backslash is an ordinary character in a Linux file name.
TEST(ParseAppConfigTest, NamesThatStayOneFolderAreKeptAsWritten) {
  for (const char* name : {" game ", "...", ".hidden", "my game", "caf\xC3\xA9", "a\\b"}) {
    // Letting nlohmann::json write the document escapes the backslash; pasted in raw, it would
    // form the JSON escape for a backspace with the b after it.
    EXPECT_EQ(Parse(nlohmann::json{{"name", name}}.dump()).name, name);
  }
}

// A document that parses, with the full list of warnings it must give; an empty list means that
// the parser has to stay silent.
struct WarningCase {
  const char* name;
  const char* document;
  std::vector<std::string> warnings;
};

class ConfigWarningsTest : public testing::TestWithParam<WarningCase> {};

TEST_P(ConfigWarningsTest, ReportsIgnoredKeysAndValuesInKeyOrder) {
  AppConfig config;
  ConfigReport report;
  ParseAppConfig(GetParam().document, config, &report);
  // Whole lists are compared, so order counts. Keys are sorted within their object: width, caption
  // and background-color, written in that order, are reported as background-color, caption, width.
  // The warnings for window come before those for settings.
  EXPECT_EQ(report.warnings, GetParam().warnings);
  // Ignored keys and values leave this empty; it is filled for documents that are refused.
  EXPECT_EQ(report.error, "");
}

// A suggestion is made for near misses: windw lacks one letter, and settigns and widht have two
// swapped. fullscreen and devtools are too far from a known key and get none. The root is shared
// with npm and plug-ins, so foreign keys pass there without a warning, even man, which is one
// letter short of main. Inside window, settings and messages an unknown key is reported with or
// without a suggestion. The null icon in the first case gives no warning, since null counts as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigWarningsTest,
    testing::Values(
        WarningCase{"CleanDocument",
                    R"({"name":"n","main":"a.html","window":{"width":800,"icon":null},
                        "settings":{"enable-devtools":false},"messages":{"downloading":"d"}})",
                    {}},
        WarningCase{"MisspeltRootKey",
                    R"({"name":"n","windw":{"width":800}})",
                    {R"(windw: unknown key, ignored (did you mean "window"?))"}},
        WarningCase{"SwappedLetters",
                    R"({"name":"n","settigns":{}})",
                    {R"(settigns: unknown key, ignored (did you mean "settings"?))"}},
        WarningCase{"NpmAndPluginKeysAtTheRootPass",
                    R"({"name":"n","version":"1.0.0","man":"doc.1","scripts":{},"echo":{"x":1}})",
                    {}},
        WarningCase{
            "UnknownKeysInOurObjects",
            R"({"name":"n","window":{"fullscreen":true,"widht":5},"settings":{"devtools":1},
                        "messages":{"downloadng":"x"}})",
            {"window.fullscreen: unknown key, ignored",
             R"(window.widht: unknown key, ignored (did you mean "window.width"?))",
             "settings.devtools: unknown key, ignored",
             R"(messages.downloadng: unknown key, ignored (did you mean "messages.downloading"?))"}},
        WarningCase{
            "WrongTypes",
            R"({"name":"n","main":7,"window":{"width":"800","caption":0,"background-color":"red"},
                        "settings":{"distribution-mode":1}})",
            {"main: should be a string, not a number; the default is used",
             "window.background-color: should be an array, not a string; the default is used",
             "window.caption: should be true or false, not a number; the default is used",
             "window.width: should be a number, not a string; the default is used",
             "settings.distribution-mode: should be a string, not a number; the default is used"}},
        WarningCase{"WindowNotAnObject",
                    R"({"name":"n","window":[1]})",
                    {"window: should be an object, not an array; the default is used"}}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
}  // namespace arbora
