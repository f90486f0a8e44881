#include "arbora/webkit/page_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <typeinfo>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora::page_channel {
namespace {

using Variant = GOwned<GVariant, g_variant_unref>;

// Through the bytes a message crosses the process boundary as, so that what one side encodes is
// what the other side reads.
template <typename Message>
std::optional<Message> Carried(const Message& message) {
  GVariant* encoded = message.Encode();
  if (encoded == nullptr) return Message::Decode(nullptr);
  const Variant sent(g_variant_ref_sink(encoded));
  const auto bytes = GOwned<GBytes, g_bytes_unref>(g_variant_get_data_as_bytes(sent.get()));
  const Variant received(g_variant_ref_sink(
      g_variant_new_from_bytes(g_variant_get_type(sent.get()), bytes.get(), FALSE)));
  return Message::Decode(received.get());
}

template <typename Message>
void ExpectCarried(const Message& message) {
  EXPECT_EQ(Carried(message), message) << typeid(Message).name();
}

// A folder name as old archives unpack it: Latin-1, not UTF-8.
const std::string kLatinFolder = "/home/p/Spiel-\xe9/";

TEST(PageChannel, EveryMessageReadsBackAsSent) {
  const auto messages = std::make_tuple(
      PostMessage{"arbora://app/index.html", "arbora://app", "hi"},
      PostMessage{"about:blank", "null", std::nullopt}, PostMessage{"x", "null", std::string()},
      DomContentLoaded{}, CloseRequest{"arbora://app/"}, PostJson{R"({"a":[1,"\u00e9"]})"},
      PostJsonWithHandles{"{}", {std::nullopt, "saves", "Spiel-\xe9", std::string()}},
      PostJsonWithHandles{"[]", {}}, FolderRequest{"arbora://app/", true, R"({"op":"list"})"},
      FolderRequest{"https://x.test/", false, ""}, FolderAnswer{R"({"ok":1})"}, StorageRoom{0},
      StorageRoom{~std::uint64_t{0}}, ExtensionStart{kLatinFolder, 1.5, true, false},
      ExtensionStart{std::string("/a\0b/", 5), 1.0, false, true});
  std::apply([](const auto&... message) { (ExpectCarried(message), ...); }, messages);
}

// Text that is not UTF-8 still makes a message, read back with replacement characters, where
// GLib would give no variant at all and the message would never leave.
TEST(PageChannel, TextThatIsNotUtf8StillTravels) {
  const auto carried = Carried(PostMessage{"arbora://app/\xe9", "null", "caf\xe9"});
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->frameUri, "arbora://app/\xef\xbf\xbd");
  EXPECT_EQ(carried->text, "caf\xef\xbf\xbd");
}

TEST(PageChannel, RefusesParametersOfAnotherType) {
  const struct {
    const char* text;  // GVariant text format; null for no parameters
    bool post, loaded, close, json, handles, request, room, start;
  } cases[] = {
      {nullptr, false, true, false, false, false, false, false, false},
      {"('a', 'b', just 'c')", true, false, false, false, false, false, false, false},
      {"('a',)", false, false, true, true, false, false, false, false},
      {"('a', [just b'x', nothing])", false, false, false, false, true, false, false, false},
      // The old form of the handles' names, as text.
      {"('a', [just 'x'])", false, false, false, false, false, false, false, false},
      {"('a', true, 'b')", false, false, false, false, false, true, false, false},
      {"(uint64 5,)", false, false, false, false, false, false, true, false},
      {"(uint32 5,)", false, false, false, false, false, false, false, false},
      {"(b'/g', 1.0, true, false)", false, false, false, false, false, false, false, true},
      // Older start-up data: without the image setting, and with the folder as text.
      {"(b'/g', 1.0, true)", false, false, false, false, false, false, false, false},
      {"('/g', 1.0, true, true)", false, false, false, false, false, false, false, false},
      {"'a'", false, false, false, false, false, false, false, false},
      {"()", false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const Variant value(c.text == nullptr ? nullptr
                                          : g_variant_ref_sink(g_variant_parse(
                                                nullptr, c.text, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(c.text == nullptr || value) << c.text;
    GVariant* v = value.get();
    const char* shown = c.text == nullptr ? "(none)" : c.text;
    EXPECT_EQ(PostMessage::Decode(v).has_value(), c.post) << shown;
    EXPECT_EQ(DomContentLoaded::Decode(v).has_value(), c.loaded) << shown;
    EXPECT_EQ(CloseRequest::Decode(v).has_value(), c.close) << shown;
    EXPECT_EQ(PostJson::Decode(v).has_value(), c.json) << shown;
    EXPECT_EQ(FolderAnswer::Decode(v).has_value(), c.json) << shown;
    EXPECT_EQ(PostJsonWithHandles::Decode(v).has_value(), c.handles) << shown;
    EXPECT_EQ(FolderRequest::Decode(v).has_value(), c.request) << shown;
    EXPECT_EQ(StorageRoom::Decode(v).has_value(), c.room) << shown;
    EXPECT_EQ(ExtensionStart::Decode(v).has_value(), c.start) << shown;
  }
}

}  // namespace
}  // namespace arbora::page_channel
