// The colour a window shows where the web view has not drawn yet.
#pragma once

#include <gtk/gtk.h>

namespace arbora {

// Gives the window the page's background colour from its first map until it is destroyed:
// the X server's fill at map time and GTK's own painting under the view. WebKit's DMA-BUF
// renderer draws nothing before the page's first frame, which would leave the theme's light
// background (or, before GTK paints at all, the screen beneath) showing.
void PaintWindowBackground(GtkWindow* window, const GdkRGBA& colour);

}  // namespace arbora
