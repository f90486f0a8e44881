/*
 * Checks what GtkDialogs does when built with `false`: text goes to standard error behind its
 * title, and a question returns false.
 */
#include <gtest/gtest.h>

#include "gtk_dialogs.h"

namespace arbora {
namespace {

TEST(GtkDialogs, WithoutADisplayTheMessageGoesToStandardError) {
  GtkDialogs dialogs(false);
  testing::internal::CaptureStderr();
  // The text must not serve as a printf format: "% o" in it would be read as a conversion.
  dialogs.ShowMessage("Failed to load 100% of package.json", "Arbora", MessageIcon::Error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Arbora: Failed to load 100% of package.json\n");
}

TEST(GtkDialogs, WithoutADisplayAQuestionIsAnsweredNoAndSaysSo) {
  GtkDialogs dialogs(false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dialogs.AskYesNo("Install it now?", "My Game"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "My Game: Install it now? (no display to answer on: taken as No)\n");
}

}  // namespace
}  // namespace arbora
