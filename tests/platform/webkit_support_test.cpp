#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "renderer_workaround.h"
#include "response_headers.h"
#include "virtual_keys.h"

namespace arbora {
namespace {

TEST(ResponseHeaders, SplitsLinesAtTheFirstColonAndTrims) {
  const auto fields =
      ParseHeaderLines({"Content-Type: text/html; charset=utf-8", "Content-Range:bytes 0-9/100",
                        "no colon here", " : empty name", "X-Url:  arbora://app/a  "});
  const std::vector<HeaderField> expected{{"Content-Type", "text/html; charset=utf-8"},
                                          {"Content-Range", "bytes 0-9/100"},
                                          {"X-Url", "arbora://app/a"}};
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(FindHeader(fields, "content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(FindHeader(fields, "Content-Length"), std::nullopt);
}

TEST(VirtualKeys, TranslatesToWindowsKeyCodes) {
  const struct {
    unsigned int keyval;
    std::uint32_t code;
  } cases[] = {
      {GDK_KEY_F1, 112},       {GDK_KEY_F12, 123},   {GDK_KEY_a, 'A'},
      {GDK_KEY_Z, 'Z'},        {GDK_KEY_1, '1'},     {GDK_KEY_KP_0, 96},
      {GDK_KEY_Escape, 27},    {GDK_KEY_Return, 13}, {GDK_KEY_Left, 37},
      {GDK_KEY_Delete, 46},    {GDK_KEY_minus, 189}, {GDK_KEY_apostrophe, 222},
      {GDK_KEY_dead_acute, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromKeyval(c.keyval), c.code) << c.keyval;
}

TEST(DmabufRendererWorkaround, DisablesOnlyOnNvidiaAndNeverOverTheUser) {
  const struct {
    RendererFacts facts;
    bool disable;
  } cases[] = {
      {{false, false}, false},
      {{false, true}, true},
      {{true, true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldDisableDmabufRenderer(c.facts), c.disable)
        << c.facts.userChoseRenderer << c.facts.nvidiaProprietaryDriver;
  }
}

}  // namespace
}  // namespace arbora
