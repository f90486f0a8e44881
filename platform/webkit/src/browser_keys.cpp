/*
 * Turns key and scroll events into reloads and zoom changes on the web view. A key is first
 * offered to the host's handler by its unmodified symbol; a press then goes on to the shortcuts,
 * which match the typed symbol and the modifier state. Both enable flags are read at each event,
 * so a change applies from the next one.
 */
#include "browser_keys.h"

#include <gdk/gdkkeysyms.h>

#include "guarded.h"
#include "virtual_keys.h"

namespace arbora {
namespace {

constexpr double kZoomStep = 1.1;

}  // namespace

gboolean BrowserKeys::OnKey(GtkWidget* widget, GdkEventKey* event) {
  guint baseKeyval = event->keyval;
  // With no modifiers passed in, Shift+1 on a US layout is looked up as 1, not as the exclamation
  // mark.
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gtk_widget_get_display(widget)),
                                      event->hardware_keycode, static_cast<GdkModifierType>(0),
                                      event->group, &baseKeyval, nullptr, nullptr, nullptr);
  if (const std::uint32_t key = VirtualKeyFromKeyval(baseKeyval); key != 0) {
    Guarded("shortcut key", acceleratorKeyPressed_, key);
  }
  // A release stops here, or each shortcut would act twice per keystroke.
  if (event->type != GDK_KEY_PRESS) return FALSE;
  return HandleShortcut(event->keyval, event->state) ? TRUE : FALSE;
}

// The keys WebKit leaves to its embedder: reload and zoom, each only when enabled.
bool BrowserKeys::HandleShortcut(guint keyval, guint state) {
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  if (shortcutsEnabled_) {
    if (keyval == GDK_KEY_F5 || (control && (keyval == GDK_KEY_r || keyval == GDK_KEY_R))) {
      // Shift+F5, Ctrl+F5 and Ctrl+Shift+R bypass the cache; plain F5 and Ctrl+R do not.
      if ((state & GDK_SHIFT_MASK) != 0 || (control && keyval == GDK_KEY_F5)) {
        webkit_web_view_reload_bypass_cache(view_);
      } else {
        webkit_web_view_reload(view_);
      }
      return true;
    }
  }
  if (zoomControlEnabled_ && control) {
    // On a US layout plus is Shift+equal, so accepting equal lets Ctrl zoom in without Shift.
    if (keyval == GDK_KEY_plus || keyval == GDK_KEY_equal || keyval == GDK_KEY_KP_Add) {
      Zoom(kZoomStep);
      return true;
    }
    if (keyval == GDK_KEY_minus || keyval == GDK_KEY_KP_Subtract) {
      Zoom(1.0 / kZoomStep);
      return true;
    }
    if (keyval == GDK_KEY_0 || keyval == GDK_KEY_KP_0) {
      webkit_web_view_set_zoom_level(view_, 1.0);
      return true;
    }
  }
  return false;
}

gboolean BrowserKeys::OnScroll(GdkEventScroll* event) {
  if (!zoomControlEnabled_ || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  if (event->direction == GDK_SCROLL_UP) Zoom(kZoomStep);
  if (event->direction == GDK_SCROLL_DOWN) Zoom(1.0 / kZoomStep);
  return TRUE;
}

// Steps multiply: from 1.0, two steps in give 1.21 and one step out returns to about 1.1.
void BrowserKeys::Zoom(double factor) {
  webkit_web_view_set_zoom_level(view_, webkit_web_view_get_zoom_level(view_) * factor);
}

}  // namespace arbora
