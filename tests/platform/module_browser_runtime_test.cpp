#include "module_browser_runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "arbora/posix/posix_library_loader.h"

namespace arbora {
namespace {

const std::string kFixtureFolder = std::filesystem::path(TEST_MODULE_PATH).parent_path().string();

void RunUntil(const bool& done) {
  for (int i = 0; i < 1000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(ModuleBrowserRuntime, ReportsNoRuntimeWhenTheModuleIsMissing) {
  PosixLibraryLoader loader;
  ModuleBrowserRuntime runtime(loader, "/nonexistent/app/");
  EXPECT_EQ(runtime.GetAvailableBrowserVersion(std::nullopt), std::nullopt);
  EXPECT_EQ(runtime.GetAvailableBrowserVersion("webview2"), std::nullopt);
}

TEST(ModuleBrowserRuntime, ForwardsToTheRuntimeTheModuleMakes) {
  PosixLibraryLoader loader;
  // The installed runtime lives beside the executable, a fixed one in its folder.
  ModuleBrowserRuntime installed(loader, kFixtureFolder + "/");
  EXPECT_EQ(installed.GetAvailableBrowserVersion(std::nullopt), "fixture-1.0");
  ModuleBrowserRuntime fixed(loader,
                             std::filesystem::path(kFixtureFolder).parent_path().string() + "/");
  EXPECT_EQ(fixed.GetAvailableBrowserVersion("module"), "fixture-1.0");
  EXPECT_EQ(fixed.GetAvailableBrowserVersion(std::nullopt), std::nullopt);
}

TEST(ModuleBrowserRuntime, WithoutAModuleTheEnvironmentIsNullAndComesLater) {
  PosixLibraryLoader loader;
  ModuleBrowserRuntime runtime(loader, "/nonexistent/app/");
  bool called = false;
  bool gotNull = false;
  runtime.CreateEnvironment(std::nullopt, "/tmp/data", {},
                            [&](std::shared_ptr<BrowserEnvironment> environment) {
                              called = true;
                              gotNull = environment == nullptr;
                            });
  EXPECT_FALSE(called);
  RunUntil(called);
  EXPECT_TRUE(called);
  EXPECT_TRUE(gotNull);
}

}  // namespace
}  // namespace arbora
