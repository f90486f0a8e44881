/*
 * Runs real shell scripts through PosixProcessLauncher and checks what it reports. The scripts are
 * made in a temporary folder, and the first test's script leaves files in its working folder that
 * show the folder, environment, argument count and open descriptors it was given. RunAndWait's
 * result says whether the program could be started, not whether it succeeded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "arbora/installer_backend/posix_process_launcher.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MakeScript(const fakes::TempFolder& folder, const std::string& name,
                       const std::string& body) {
  const std::string path = folder.Write(name, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(PosixProcessLauncherTest, RunsInTheWorkingFolderWithTheEnvironmentAndWaits) {
  fakes::TempFolder scripts;
  fakes::TempFolder work;
  ::setenv("ARBORA_LAUNCHER_TEST", "inherited", 1);
  // A descriptor the child must not get, even without close-on-exec.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // dup2 leaves close-on-exec off on the copy, and the fixed number 100 lets the script look for
  // it by name.
  ASSERT_EQ(::dup2(leaked, 100), 100);
  // The sleep comes before the first write, so a launcher that did not wait would leave no files
  // to read below. $# counts the arguments, hence "inherited 0".
  const std::string program =
      MakeScript(scripts, "setup.sh",
                 "sleep 0.3\n"
                 "pwd > where.txt\n"
                 "echo \"$ARBORA_LAUNCHER_TEST $#\" > env.txt\n"
                 "if [ -e /proc/$$/fd/100 ]; then echo yes; else echo no; fi"
                 " > inherited-fd.txt\n");

  const bool started = PosixProcessLauncher().RunAndWait(program, work.Path().string());
  ::close(100);
  ::close(leaked);

  ASSERT_TRUE(started);
  // The temporary path may hold symbolic links, so it is resolved before it is compared with what
  // pwd printed.
  EXPECT_EQ(ReadAll(work.Path() / "where.txt"), fs::canonical(work.Path()).string() + "\n");
  EXPECT_EQ(ReadAll(work.Path() / "env.txt"), "inherited 0\n");
  EXPECT_EQ(ReadAll(work.Path() / "inherited-fd.txt"), "no\n");
}

TEST(PosixProcessLauncherTest, AnExitCodeOfFailureStillCountsAsStarted) {
  fakes::TempFolder folder;
  EXPECT_TRUE(PosixProcessLauncher().RunAndWait(MakeScript(folder, "fail.sh", "exit 3\n"),
                                                folder.Path().string()));
}

TEST(PosixProcessLauncherTest, ReportsWhatCannotBeStarted) {
  fakes::TempFolder folder;
  const std::string runnable = MakeScript(folder, "ok.sh", "exit 0\n");
  // This and the runnable script keep each case to one fault: here just the execute permission is
  // missing.
  const std::string notExecutable = folder.Write("plain.sh", "#!/bin/sh\nexit 0\n");
  struct Case {
    const char* name;
    std::string program;
    std::string workingFolder;
  };
  const Case cases[] = {
      {"missing program", (folder.Path() / "missing").string(), folder.Path().string()},
      {"not executable", notExecutable, folder.Path().string()},
      {"missing working folder", runnable, (folder.Path() / "missing").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(PosixProcessLauncher().RunAndWait(c.program, c.workingFolder));
  }
}

}  // namespace
}  // namespace arbora
