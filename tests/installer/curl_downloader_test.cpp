/*
 * Exercises CurlDownloader with real HTTP against a small Python server that serves a temporary
 * folder. The fixture starts the server as a child process, learns its port from the child's
 * output and puts a 3 MiB payload in the folder before each test. Download fetches into a second
 * temporary folder and gathers the progress reports, so tests can compare bytes, permissions and
 * reports with what was served.
 */
#include "arbora/installer_backend/curl_downloader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"

extern char** environ;

namespace arbora {
namespace {

namespace fs = std::filesystem;

// tests/installer/loopback_server.py over a folder, on 127.0.0.1.
class LoopbackServer {
 public:
  // Blocks until the script prints a line such as "port 40123" or its output ends. A failure on
  // the way leaves port_ at 0, which SetUp turns into a test failure.
  explicit LoopbackServer(const std::string& folder) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string python = "python3", script = LOOPBACK_SERVER, folderArg = folder;
    char* argv[] = {python.data(), script.data(), folderArg.data(), nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's copy of the write end is closed by now, so a child that dies early gives end of
    // file here instead of an endless wait.
    std::FILE* out = ::fdopen(pipeFds[0], "r");
    if (out == nullptr || std::fscanf(out, "port %d", &port_) != 1) port_ = 0;
    if (out != nullptr) std::fclose(out);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CurlDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server.Port(), 0) << "the loopback server did not start";
    // The pattern repeats every 251 bytes, for example 245 at i = 35 and 1 at i = 36 (252 % 251),
    // so blocks of a power of two that were lost or swapped would change the contents.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
    served.Write("setup.bin", payload);
  }
  bool Download(const std::string& url) {
    return downloader.Download(
        url, destination.string(),
        [this](std::uint64_t bytes, std::uint64_t total) { progress.emplace_back(bytes, total); });
  }

  fakes::TempFolder served;
  fakes::TempFolder target;
  // Declared after served, whose path it takes, and so stopped before that folder object is
  // destroyed.
  LoopbackServer server{served.Path().string()};
  std::string payload = std::string(3 * 1024 * 1024, '\0');
  fs::path destination = target.Path() / "Webview2Setup.exe";
  CurlDownloader downloader;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

TEST_F(CurlDownloaderTest, WritesTheFileExecutableAndReportsProgressToTheTotal) {
  for (const std::string path : {"setup.bin", "redirect/setup.bin"}) {
    SCOPED_TRACE(path);
    progress.clear();

    ASSERT_TRUE(Download(server.Url(path)));

    EXPECT_EQ(ReadAll(destination), payload);
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair<std::uint64_t>(payload.size(), payload.size()));
    for (std::size_t i = 1; i < progress.size(); ++i) {
      EXPECT_LE(progress[i - 1].first, progress[i].first);
    }
  }
}

TEST_F(CurlDownloaderTest, FailuresLeaveNoFileBehind) {
  // The file URL names a file that does exist, so it has to be refused for its scheme.
  const std::string cases[] = {
      server.Url("missing.bin"),
      "file://" + (served.Path() / "setup.bin").string(),
      "http://127.0.0.1:1/setup.bin",
      "",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    // An earlier file is in place each time, so a failure has to remove it and not merely avoid
    // creating one.
    std::ofstream(destination) << "old";

    EXPECT_FALSE(Download(url));

    EXPECT_FALSE(fs::exists(destination));
  }
}

TEST_F(CurlDownloaderTest, ReplacesAnEarlierDownloadAndMakesItExecutable) {
  std::ofstream(destination) << "an older, longer installer than the one served";
  // Starts at 0600, so the 0700 expected below has to be set on an existing file as well as on a
  // new one.
  fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(Download(server.Url("setup.bin")));

  EXPECT_EQ(ReadAll(destination), payload);
  EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CurlDownloaderTest, MissingDestinationFolderFails) {
  destination = target.Path() / "missing" / "Webview2Setup.exe";
  EXPECT_FALSE(Download(server.Url("setup.bin")));
}

}  // namespace
}  // namespace arbora
