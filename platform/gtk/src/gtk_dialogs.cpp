#include "gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace arbora {

void GtkDialogs::ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
  if (!hasDisplay_) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  const GtkMessageType type = icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  // "%s" keeps a '%' in the text from being read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace arbora
