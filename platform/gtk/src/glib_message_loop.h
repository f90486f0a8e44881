// The MessageLoop over GLib's default main context. Runs may nest (the installer runs one
// before the main loop); Quit ends the innermost.
#pragma once

#include <glib.h>

#include <optional>
#include <vector>

#include "arbora/platform/message_loop.h"

namespace arbora {

class GlibMessageLoop final : public MessageLoop {
 public:
  int Run() override;
  // Without a running loop the quit is kept, and the next Run returns at once, as a posted
  // quit message would end the next loop.
  void Quit(int exitCode) override;
  // Rethrows on the calling thread what the task threw.
  void InvokeSync(std::function<void()> task) override;

 private:
  std::vector<GMainLoop*> running_;
  std::optional<int> pendingQuit_;
  int exitCode_ = 0;
};

}  // namespace arbora
