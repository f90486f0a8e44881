#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "renderer_workaround.h"
#include "virtual_keys.h"

namespace arbora {
namespace {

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
