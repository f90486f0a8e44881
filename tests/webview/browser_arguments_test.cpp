/*
 * Feeds browser command lines to ReadBrowserArguments and checks both halves of its result: the
 * features that understood arguments switch, and the list of arguments that were ignored.
 */
#include "arbora/webview/browser_arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace arbora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(ReadBrowserArguments, TurnsArgumentsGamesUseIntoFeatures) {
  // With no arguments the first feature depends on servedByArbora alone; naming SharedArrayBuffer
  // anywhere in the comma-separated list turns it on regardless. Extra spaces between arguments
  // yield no empty entries.
  const struct {
    const char* arguments;
    bool servedByArbora;
    BrowserFeatures features;
  } cases[] = {
      {"", true, {true, true, true, false}},
      {"", false, {false, true, true, false}},
      {"--enable-features=SharedArrayBuffer", false, {true, true, true, false}},
      {"--enable-features=Foo,SharedArrayBuffer,Bar", false, {true, true, true, false}},
      {"--autoplay-policy=user-gesture-required", true, {true, false, true, false}},
      {"--autoplay-policy=no-user-gesture-required", true, {true, true, true, false}},
      {"  --disable-gpu   --mute-audio ", true, {true, true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const BrowserArguments read = ReadBrowserArguments(c.arguments, c.servedByArbora);
    EXPECT_EQ(read.features, c.features);
    EXPECT_THAT(read.ignored, IsEmpty());
  }
}

TEST(ReadBrowserArguments, ListsWhatHasNoMeaningHere) {
  const BrowserArguments read = ReadBrowserArguments(
      "--disable-web-security --enable-features --disable-gpu --autoplay-policy=sometimes "
      "--enable-features=SharedArrayBufferX",
      false);
  // Ignored arguments keep their order. Names must match whole, so SharedArrayBufferX doesn't
  // enable SharedArrayBuffer, and --disable-gpu still works among them.
  EXPECT_THAT(read.ignored,
              ElementsAre("--disable-web-security", "--enable-features",
                          "--autoplay-policy=sometimes", "--enable-features=SharedArrayBufferX"));
  EXPECT_FALSE(read.features.hardwareAcceleration);
  EXPECT_FALSE(read.features.sharedArrayBuffer);
}

}  // namespace
}  // namespace arbora
