// The installer's progress window with GTK 3.
// Thread: UI thread.
#pragma once

#include "arbora/platform/installer.h"

namespace arbora {

class GtkInstallerUi final : public InstallerUi {
 public:
  // Opens the display when GTK is not yet initialised; false without one.
  bool InitCommonControls() override;
  // GTK windows need no class. The icon is opaque to this backend, so the window shows GTK's
  // default window icon.
  bool RegisterSetupWindowClass(const std::shared_ptr<Icon>& icon) override;
  Size PrimaryScreenSize() override;
  std::unique_ptr<ProgressWindow> CreateProgressWindow(const std::string& title, const Rect& outer,
                                                       std::function<void()> onDestroy) override;
};

}  // namespace arbora
