/*
 * Checks how a browser runtime that lives in a loadable module is found, used and reported when it
 * cannot be loaded. The tests use the real library loader, once on a folder that does not exist
 * and once on a fixture module built at TEST_MODULE_PATH. Loader messages are also classified
 * directly, without loading anything. The environment's answer arrives through GLib's default main
 * context, which RunUntil iterates.
 */
#include "module_browser_runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "arbora/posix/posix_library_loader.h"

namespace arbora {
namespace {

// parent_path leaves no trailing slash, so the tests add the one that the runtime's folder
// argument carries.
const std::string kFixtureFolder = std::filesystem::path(TEST_MODULE_PATH).parent_path().string();

// The flag is a reference, so a callback's change is seen before the next pass. Each pass blocks
// until a source is ready; the limit of 1000 therefore bounds the number of passes, not the time.
void RunUntil(const bool& done) {
  for (int i = 0; i < 1000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(ModuleBrowserRuntime, ReportsNoRuntimeWhenTheModuleIsMissing) {
  PosixLibraryLoader loader;
  ModuleBrowserRuntime runtime(loader, "/nonexistent/app/");
  EXPECT_EQ(runtime.GetAvailableBrowserVersion(std::nullopt), std::nullopt);
  EXPECT_EQ(runtime.GetAvailableBrowserVersion("webview2"), std::nullopt);
  // A missing module is a broken installation, named with the loader's reason.
  const auto problem = runtime.WhyUnavailable(std::nullopt);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, RuntimeProblem::Kind::ModuleBroken);
  EXPECT_EQ(problem->file, "/nonexistent/app/arbora-webkit.so");
  EXPECT_NE(problem->reason.find("No such file or directory"), std::string::npos);
}

TEST(ModuleBrowserRuntime, OnlyTheEnginePackagesLibrariesMeanTheEngineIsMissing) {
  struct Case {
    const char* failure;
    RuntimeProblem::Kind kind;
  };
  using Kind = RuntimeProblem::Kind;
  // The wording alone does not decide. The same "cannot open shared object file" gives
  // EngineMissing for libsoup-3.0.so.0 and ModuleBroken for libgone.so.1, so the library named in
  // the message matters.
  const Case cases[] = {
      {"libwebkit2gtk-4.1.so.0: cannot open shared object file: No such file or directory",
       Kind::EngineMissing},
      {"libjavascriptcoregtk-4.1.so.0: cannot open shared object file: No such file or directory",
       Kind::EngineMissing},
      // A system without the engine lacks the media and HTTP libraries it brings as well, and
      // the loader may name one of those first.
      {"/lib/x86_64-linux-gnu/libgstbase-1.0.so.0: cannot open shared object file: No such file "
       "or directory",
       Kind::EngineMissing},
      {"libsoup-3.0.so.0: cannot open shared object file: No such file or directory",
       Kind::EngineMissing},
      // Damaged, found through the cache with its path.
      {"/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0: file too short", Kind::EngineMissing},
      {"/app/arbora-webkit.so: cannot open shared object file: No such file or directory",
       Kind::ModuleBroken},
      {"libgone.so.1: cannot open shared object file: No such file or directory",
       Kind::ModuleBroken},
      {"/app/arbora-webkit.so: undefined symbol: webkit_web_view_new", Kind::ModuleBroken},
      // The older API's library is not this engine.
      {"libwebkit2gtk-4.0.so.37: cannot open shared object file: No such file or directory",
       Kind::ModuleBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const RuntimeProblem problem = ClassifyModuleFailure("/app/arbora-webkit.so", c.failure);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.file, "/app/arbora-webkit.so");
    EXPECT_EQ(problem.reason, c.failure);
  }
}

TEST(ModuleBrowserRuntime, ForwardsToTheRuntimeTheModuleMakes) {
  PosixLibraryLoader loader;
  // The installed runtime lives beside the executable, a fixed one in its folder.
  ModuleBrowserRuntime installed(loader, kFixtureFolder + "/");
  EXPECT_EQ(installed.GetAvailableBrowserVersion(std::nullopt), "fixture-1.0");
  // The base is now the parent of the fixture's folder, so "module" has to be the name of that
  // folder. The same base without a fixed folder finds nothing, because the module is one level
  // further down.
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
  // The callback must not run inside CreateEnvironment, even though the failure could be known at
  // once.
  EXPECT_FALSE(called);
  RunUntil(called);
  // RunUntil also returns when its passes run out, so the flag is checked again.
  EXPECT_TRUE(called);
  EXPECT_TRUE(gotNull);
}

}  // namespace
}  // namespace arbora
