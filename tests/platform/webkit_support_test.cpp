/*
 * Checks when the DMA-BUF renderer is disabled: with the proprietary NVIDIA driver present, unless
 * the user has chosen a renderer, and not without that driver.
 */
#include <gtest/gtest.h>

#include "renderer_workaround.h"

namespace arbora {
namespace {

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
