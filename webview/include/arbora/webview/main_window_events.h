// The portable window procedure: the backend reports the main window's events here.
// Thread: UI thread.
#pragma once

#include "arbora/platform/message_loop.h"
#include "arbora/platform/window.h"
#include "arbora/webview/tessel_webview.h"

namespace arbora {

// Ends the loop when the window is destroyed; size changes go to the current web view.
class MainWindowEvents final : public WindowEventSink {
 public:
  explicit MainWindowEvents(MessageLoop& loop) : loop_(loop) {}
  // The web view the events go to; null before it exists and after the loop has ended.
  void SetCurrentWebView(TesselWebView* webView) { currentWebView_ = webView; }

  void OnDestroy() override;
  void OnSize(SizeType type) override;

 private:
  MessageLoop& loop_;
  TesselWebView* currentWebView_ = nullptr;
};

}  // namespace arbora
