/*
 * Exercises a fixed-size pool of worker threads and an input stream that serves bytes held in
 * memory. The pool tests count, through atomics, where jobs run, how many overlap and what becomes
 * of queued jobs at destruction. The stream tests read asynchronously through a GLib main loop,
 * where OnRead and ReadNext call each other until the end or an error, and then read once with a
 * cancelled token.
 */
#include "scheme_workers.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "threaded_bytes_stream.h"

namespace arbora {
namespace {

using namespace std::chrono_literals;

TEST(SchemeWorkers, RunsManyJobsOnAFewThreadsAwayFromTheCaller) {
  constexpr int kJobs = 200;
  std::atomic<int> running = 0;
  std::atomic<int> mostAtOnce = 0;
  std::atomic<int> onCaller = 0;
  std::atomic<int> done = 0;
  const std::thread::id caller = std::this_thread::get_id();
  {
    // The pool's destructor drops queued jobs, so this block waits for all 200 before it ends.
    SchemeWorkers workers(4);
    for (int i = 0; i < kJobs; ++i) {
      workers.Post([&] {
        const int now = ++running;
        int seen = mostAtOnce.load();
        // Raises the maximum without a lock. A failed exchange reloads seen: with now at 3 and
        // seen at 2, another thread storing 4 makes seen 4, and the loop ends.
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        if (std::this_thread::get_id() == caller) ++onCaller;
        // Keeps jobs running long enough to overlap, which the check for more than one at once
        // relies on.
        std::this_thread::sleep_for(1ms);
        --running;
        ++done;
      });
    }
    while (done < kJobs) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(done, kJobs);
  EXPECT_LE(mostAtOnce, 4);
  EXPECT_GT(mostAtOnce, 1);
  EXPECT_EQ(onCaller, 0);
}

// What a job holds (the request it answers) is released where the job ends: a dropped job's on
// the thread that destroys the workers, never on a worker after that.
struct Held {
  std::atomic<int>* releasedOnCaller;
  std::thread::id caller;
  ~Held() {
    if (std::this_thread::get_id() == caller) ++*releasedOnCaller;
  }
};

TEST(SchemeWorkers, DestructionWaitsForRunningJobsAndDropsQueuedOnesOnTheCaller) {
  std::atomic<int> releasedOnCaller = 0;
  std::atomic<int> ran = 0;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blockerFinished = false;
  auto workers = std::make_unique<SchemeWorkers>(1);
  workers->Post([&] {
    started.set_value();
    released.wait();
    // Keeps the job running after its release, so that reset has a running job to wait for.
    std::this_thread::sleep_for(50ms);
    blockerFinished = true;
  });
  // From here the only worker is occupied, so the next 50 jobs stay queued.
  started.get_future().wait();
  for (int i = 0; i < 50; ++i) {
    // This pointer goes at the end of each pass while the worker is still blocked, leaving the
    // last reference with the queued job.
    auto held = std::make_shared<Held>(&releasedOnCaller, std::this_thread::get_id());
    workers->Post([held, &ran] { ++ran; });
  }
  release.set_value();
  workers.reset();
  EXPECT_TRUE(blockerFinished);
  // The one worker was busy until the end: whatever was queued was dropped, not run.
  EXPECT_EQ(ran + releasedOnCaller, 50);
  EXPECT_GT(releasedOnCaller, 0);
}

struct ReadState {
  GMainLoop* loop;
  std::string read;
  char buffer[8192];
  bool failed = false;
};

void ReadNext(GInputStream* stream, ReadState* state);

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<ReadState*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    g_error_free(error);
    state->failed = true;
  }
  // Zero is the end of the stream and a negative count an error; both end the loop. A short read
  // is neither, so reading goes on.
  if (n <= 0) {
    g_main_loop_quit(state->loop);
    return;
  }
  state->read.append(state->buffer, static_cast<std::size_t>(n));
  ReadNext(G_INPUT_STREAM(source), state);
}

void ReadNext(GInputStream* stream, ReadState* state) {
  g_input_stream_read_async(stream, state->buffer, sizeof state->buffer, G_PRIORITY_DEFAULT,
                            nullptr, OnRead, state);
}

TEST(ThreadedBytesStream, ReadsAsWebKitDoesAndKeepsItsBytesAlive) {
  std::string source(100'000, '\0');
  // The i / 251 term breaks the 256-byte repeat of i * 7: byte 0 is 0 but byte 256 is 1, so
  // misplaced pieces show up in the comparison.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 251);
  auto* copy = new std::string(source);
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      copy);
  GInputStream* stream = NewThreadedBytesStream(bytes);
  // From here the stream must hold its own reference, or the free function would delete the copy
  // before it is read.
  g_bytes_unref(bytes);

  // The first bytes skipped, the rest read in 8 KiB pieces from the main loop.
  ASSERT_EQ(g_input_stream_skip(stream, 1000, nullptr, nullptr), 1000);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ReadState state{loop, {}, {}, false};
  ReadNext(stream, &state);
  g_main_loop_run(loop);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(state.read, source.substr(1000));
  g_main_loop_unref(loop);
  g_object_unref(stream);
}

TEST(ThreadedBytesStream, ACancelledReadFails) {
  static const char kText[] = "abc";
  GBytes* bytes = g_bytes_new_static(kText, 3);
  GInputStream* stream = NewThreadedBytesStream(bytes);
  g_bytes_unref(bytes);
  GCancellable* cancellable = g_cancellable_new();
  // Cancelled before the read, which must therefore fail although three bytes are available.
  g_cancellable_cancel(cancellable);
  char buffer[4];
  GError* error = nullptr;
  EXPECT_EQ(g_input_stream_read(stream, buffer, sizeof buffer, cancellable, &error), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_error_free(error);
  g_object_unref(cancellable);
  g_object_unref(stream);
}

}  // namespace
}  // namespace arbora
