/*
 * Runs GLib main loops on the default context and lets other threads execute a task on the loop's
 * thread and wait for its outcome. Nested runs form a stack in running_, whose last entry is the
 * loop that Quit ends.
 */
#include "glib_message_loop.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace arbora {
namespace {

struct MainLoopDeleter {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

struct SyncCall {
  std::function<void()> task;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;
};

gboolean RunSyncCall(gpointer data) {
  auto* call = static_cast<SyncCall*>(data);
  std::exception_ptr error;
  // An exception must not unwind through GLib's C frames, so it is carried back to the waiting
  // caller.
  try {
    call->task();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(call->mutex);
    call->error = error;
    call->finished = true;
  }
  call->done.notify_one();
  return G_SOURCE_REMOVE;
}

}  // namespace

int GlibMessageLoop::Run() {
  // Taking the value also clears it, so one early Quit(3) makes just the next Run return 3.
  if (pendingQuit_) return std::exchange(pendingQuit_, std::nullopt).value();
  std::unique_ptr<GMainLoop, MainLoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
  running_.push_back(loop.get());
  g_main_loop_run(loop.get());
  running_.pop_back();
  return exitCode_;
}

void GlibMessageLoop::Quit(int exitCode) {
  if (running_.empty()) {
    pendingQuit_ = exitCode;
    return;
  }
  exitCode_ = exitCode;
  g_main_loop_quit(running_.back());
}

void GlibMessageLoop::InvokeSync(std::function<void()> task) {
  // The owning thread must run the task directly: waiting here would block the very loop that has
  // to run it. Any other thread blocks until the default context is iterated.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  SyncCall call;
  call.task = std::move(task);
  // Always queued, so the task runs on the loop's thread even while no iteration holds the
  // context (g_main_context_invoke would then run it here).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunSyncCall, &call, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  std::unique_lock lock(call.mutex);
  call.done.wait(lock, [&] { return call.finished; });
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace arbora
