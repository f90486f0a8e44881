// The UI thread's message loop.
// Thread: Run and Quit on the UI thread; InvokeSync from any other thread.
#pragma once

#include <functional>

namespace arbora {

class MessageLoop {
 public:
  virtual ~MessageLoop() = default;
  // Runs until Quit; returns the code given to Quit.
  virtual int Run() = 0;
  virtual void Quit(int exitCode) = 0;
  // Runs the task on the UI thread and waits for it; for worker threads only.
  virtual void InvokeSync(std::function<void()> task) = 0;
};

}  // namespace arbora
