// The installer's progress window with GTK 3.
// Thread: UI thread.
#pragma once

#include "arbora/platform/installer.h"

namespace arbora {

class GtkInstallerUi final : public InstallerUi {
 public:
  // Initialises GTK when it is not yet; the window shows GTK's default window icon.
  bool OpenDisplay() override;
  Size PrimaryScreenSize() override;
  std::unique_ptr<ProgressWindow> CreateProgressWindow(const std::string& title, const Rect& outer,
                                                       std::function<void()> onDestroy) override;
};

}  // namespace arbora
