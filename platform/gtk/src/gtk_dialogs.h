// Message boxes as modal GTK message dialogs, or lines on standard error without a display
// (where a question gets No).
#pragma once

#include "arbora/platform/dialogs.h"

namespace arbora {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(bool hasDisplay) : hasDisplay_(hasDisplay) {}
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;

 private:
  bool hasDisplay_;
};

}  // namespace arbora
