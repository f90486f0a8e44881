// Modal message boxes with no owner window: an OK button, or a Yes/No question.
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
  // A question with Yes and No; true for Yes. Without a display nobody can answer: false.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

}  // namespace arbora
