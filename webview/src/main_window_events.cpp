/*
 * Turns window destruction into Quit(0) and drops size changes while no web view is set.
 */
#include "arbora/webview/main_window_events.h"

namespace arbora {

void MainWindowEvents::OnDestroy() { loop_.Quit(0); }

void MainWindowEvents::OnSize(SizeType type) {
  if (currentWebView_ != nullptr) currentWebView_->OnWindowSized(type);
}

}  // namespace arbora
