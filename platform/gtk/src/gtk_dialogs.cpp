#include "gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace arbora {

namespace {

gint RunDialog(const std::string& text, const std::string& caption, GtkMessageType type,
               GtkButtonsType buttons, gint defaultResponse) {
  // "%s" keeps a '%' in the text from being read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), defaultResponse);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

void GtkDialogs::ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
  // On standard error too, with a display: a launcher's log or a terminal is what a player sends
  // when asking for help.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!hasDisplay_) return;
  RunDialog(text, caption, icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
            GTK_BUTTONS_OK, GTK_RESPONSE_OK);
}

bool GtkDialogs::AskYesNo(const std::string& text, const std::string& caption) {
  if (!hasDisplay_) {
    std::fprintf(stderr, "%s: %s (no display to answer on: taken as No)\n", caption.c_str(),
                 text.c_str());
    return false;
  }
  // Return answers Yes: the player has just started the app and wants it to run.
  return RunDialog(text, caption, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, GTK_RESPONSE_YES) ==
         GTK_RESPONSE_YES;
}

}  // namespace arbora
