/*
 * Runs GtkInstallerUi against a real GTK on a private Xvfb display. The suite starts one X server
 * and points DISPLAY at it before a test opens the display, and the tests share that server. Each
 * test makes a progress window, looks it up by title among GTK's own toplevels and checks its
 * state, while destroyed counts the calls of the window's destroy callback. Pending events are
 * handled when Pump runs the loop.
 */
#include "arbora/installer_backend/gtk_installer_ui.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

// GTK, GLib and D-Bus keep process-lifetime allocations that LeakSanitizer would report.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgdk-3.so\nleak:libgtk-3.so\n"
         "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libatk-bridge-2.0.so\n";
}

namespace arbora {
namespace {

// A private X server for this test binary; it picks a free display itself.
class Xvfb {
 public:
  // Xvfb writes the number of the display it took to the descriptor given with -displayfd, so a
  // "99" read back becomes ":99". The read also waits until the server has chosen its display; on
  // failure display_ stays empty.
  Xvfb() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    // pipe() sets no close-on-exec flag, so the write end keeps the same number in the child and
    // can be passed as text.
    std::string fd = std::to_string(pipeFds[1]);
    std::string program = "Xvfb", displayFd = "-displayfd", screen = "-screen", zero = "0",
                geometry = "1280x800x24", noTcp = "-nolisten", tcp = "tcp";
    char* argv[] = {program.data(),  displayFd.data(), fd.data(),  screen.data(), zero.data(),
                    geometry.data(), noTcp.data(),     tcp.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::FILE* out = ::fdopen(pipeFds[0], "r");
    int display = -1;
    if (out != nullptr && std::fscanf(out, "%d", &display) == 1) {
      display_ = ":" + std::to_string(display);
    }
    if (out != nullptr) std::fclose(out);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void Pump() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// The one live window with this title, or null.
GtkWindow* FindWindow(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  // Two windows with the same title count as not found, so a leftover window cannot pass for the
  // new one.
  int count = 0;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    const char* itemTitle = gtk_window_get_title(GTK_WINDOW(item->data));
    if (itemTitle != nullptr && std::string(itemTitle) == title) {
      found = GTK_WINDOW(item->data);
      ++count;
    }
  }
  g_list_free(toplevels);
  return count == 1 ? found : nullptr;
}

class GtkInstallerUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Xvfb;
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(ui.OpenDisplay());
  }

  static Xvfb* server;
  GtkInstallerUi ui;
  int destroyed = 0;
};

Xvfb* GtkInstallerUiTest::server = nullptr;

TEST_F(GtkInstallerUiTest, ShowsAFixedSizeTitledWindowWhereAsked) {
  EXPECT_EQ(ui.PrimaryScreenSize(), (Size{1280, 800}));

  // The edges give 790 - 490 = 300 by 445 - 355 = 90, the size expected below with the client area
  // starting at 0, 0.
  auto window = ui.CreateProgressWindow("Fetching the runtime", {490, 355, 790, 445},
                                        [this] { ++destroyed; });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 300, 90}));
  window->CreateProgressBar({10, 10, 290, 80});
  window->SetProgress(33);
  Pump();

  GtkWindow* shown = FindWindow("Fetching the runtime");
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(gtk_window_get_resizable(shown));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(shown), &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 90);

  window->Close();
  // There is no Pump in between: Close itself has to destroy the window and run the callback.
  EXPECT_EQ(destroyed, 1) << "Close returned before the window was destroyed";
  EXPECT_EQ(FindWindow("Fetching the runtime"), nullptr);
  window.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(GtkInstallerUiTest, AWindowTheUserClosedReportsItOnceAndIgnoresLaterCalls) {
  auto window = ui.CreateProgressWindow("Downloading...", {0, 0, 300, 90}, [this] { ++destroyed; });
  ASSERT_NE(window, nullptr);
  window->CreateProgressBar({10, 10, 290, 80});
  GtkWindow* shown = FindWindow("Downloading...");
  ASSERT_NE(shown, nullptr);

  // This asks for the close; the window goes when the main loop next runs, hence the Pump before
  // the count is checked.
  gtk_window_close(shown);
  Pump();
  EXPECT_EQ(destroyed, 1);

  // The window is gone but its wrapper is not, so these calls have to do nothing and leave the
  // count at 1.
  window->SetProgress(50);
  window->Close();
  window.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace arbora
