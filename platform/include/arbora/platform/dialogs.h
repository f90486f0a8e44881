// Modal message boxes with no owner window and an OK button.
// Thread: UI thread. Without a display the text goes to standard error.
#pragma once

#include <string>

namespace arbora {

enum class MessageIcon { Information, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
};

}  // namespace arbora
