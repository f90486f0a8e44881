#include "window_background.h"

#include <gdk/gdkx.h>

#include <string>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {
namespace {

std::string Css(const GdkRGBA& colour) {
  const GCharPtr value(gdk_rgba_to_string(&colour));
  return std::string("window { background-color: ") + value.get() + "; }";
}

// GDK leaves the X window without a background, so the server fills nothing at map time. The
// call is deprecated for drawing, which GTK does itself, but still sets the server's fill. On
// Wayland there is no such fill, and the call made the view 2 pixels wider than its window.
void OnRealize(GtkWidget* widget, gpointer data) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!GDK_IS_X11_WINDOW(window)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, static_cast<GdkRGBA*>(data));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void PaintWindowBackground(GtkWindow* window, const GdkRGBA& colour) {
  const auto css = GObjectPtr<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), Css(colour).c_str(), -1, nullptr);
  // On the window's own style context only: the view and dialogs keep theirs.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GdkRGBA* kept = gdk_rgba_copy(&colour);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) OnRealize(GTK_WIDGET(window), kept);
  g_signal_connect_data(
      window, "realize", G_CALLBACK(OnRealize), kept,
      [](gpointer data, GClosure*) { gdk_rgba_free(static_cast<GdkRGBA*>(data)); },
      G_CONNECT_AFTER);
}

}  // namespace arbora
