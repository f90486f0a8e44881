/*
 * Drives a GlibMessageLoop on GLib's default main context from this thread and from worker
 * threads. Sources and posted tasks are dispatched only while Run iterates that context, so the
 * tests queue their work, or start a worker, before calling Run. A Quit queued the same way ends
 * each of these runs and supplies the code that Run returns.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "arbora/gtk/main_loop_post.h"
#include "glib_message_loop.h"

namespace arbora {
namespace {

// Quit is deferred to a source, so it happens inside the Run that follows. The request lives on
// the heap because this function returns first; GLib frees it through the destroy callback once
// the source is removed. The loop must outlive the source.
void QuitSoon(GlibMessageLoop& loop, int code) {
  struct Request {
    GlibMessageLoop* loop;
    int code;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* request = static_cast<Request*>(data);
        request->loop->Quit(request->code);
        return G_SOURCE_REMOVE;
      },
      new Request{&loop, code}, [](gpointer data) { delete static_cast<Request*>(data); });
}

TEST(GlibMessageLoop, RunReturnsTheCodeGivenToQuit) {
  for (const int code : {0, 7, -1}) {
    GlibMessageLoop loop;
    QuitSoon(loop, code);
    EXPECT_EQ(loop.Run(), code);
  }
}

TEST(GlibMessageLoop, QuitBeforeRunEndsTheNextRunAtOnce) {
  GlibMessageLoop loop;
  loop.Quit(4);
  EXPECT_EQ(loop.Run(), 4);
  // The early Quit is used up by one Run: the second returns 9, not 4.
  QuitSoon(loop, 9);
  EXPECT_EQ(loop.Run(), 9);
}

TEST(GlibMessageLoop, NestedRunEndsOnlyTheInnermostLoop) {
  struct State {
    GlibMessageLoop loop;
    int inner = -100;
    bool outerStillRunning = false;
  } state;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* shared = static_cast<State*>(data);
        // Queued before the nested Run, which blocks this callback until Quit(3) is dispatched.
        QuitSoon(shared->loop, 3);
        shared->inner = shared->loop.Run();
        return G_SOURCE_REMOVE;
      },
      &state);
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        static_cast<State*>(data)->outerStillRunning = true;
        return G_SOURCE_REMOVE;
      },
      &state);
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        static_cast<State*>(data)->loop.Quit(5);
        return G_SOURCE_REMOVE;
      },
      &state);
  EXPECT_EQ(state.loop.Run(), 5);
  EXPECT_EQ(state.inner, 3);
  EXPECT_TRUE(state.outerStillRunning);
}

TEST(GlibMessageLoop, InvokeSyncRunsOnTheLoopThreadAndWaits) {
  GlibMessageLoop loop;
  const auto loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  bool sawResult = false;
  std::thread worker([&] {
    int value = 0;
    loop.InvokeSync([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    });
    // InvokeSync has returned, so the task is finished with value, which lives on this worker's
    // stack.
    sawResult = value == 42;
    loop.InvokeSync([&] { loop.Quit(0); });
  });
  EXPECT_EQ(loop.Run(), 0);
  // The worker may still be leaving its last InvokeSync when Run returns; joining makes its writes
  // visible here.
  worker.join();
  EXPECT_EQ(ranOn, loopThread);
  EXPECT_TRUE(sawResult);
}

TEST(GlibMessageLoop, InvokeSyncRethrowsOnTheCallingThread) {
  GlibMessageLoop loop;
  bool rethrown = false;
  std::thread worker([&] {
    try {
      loop.InvokeSync([] { throw std::runtime_error("task failed"); });
    } catch (const std::runtime_error&) {
      rethrown = true;
    }
    // Needed to end Run, and shows that the loop still takes tasks after one has thrown.
    loop.InvokeSync([&] { loop.Quit(0); });
  });
  loop.Run();
  worker.join();
  EXPECT_TRUE(rethrown);
}

// A task that throws inside GLib's callback is reported with the edge's name and what it threw;
// the loop and the tasks after it go on.
TEST(PostToMainLoop, ATaskThatThrowsIsReportedAndTheLoopGoesOn) {
  GlibMessageLoop loop;
  bool laterTaskRan = false;
  PostToMainLoop([] { throw std::runtime_error("the page is gone"); });
  PostToMainLoop([&] {
    laterTaskRan = true;
    loop.Quit(0);
  });
  // Capturing starts before Run because the failing task runs, and is reported, only inside it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(loop.Run(), 0);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(laterTaskRan);
  EXPECT_NE(logged.find("arbora: main loop task failed: the page is gone\n"), std::string::npos)
      << logged;
}

}  // namespace
}  // namespace arbora
