// WindowSystem and the main window over GTK 3.
// GTK sizes windows by their client area and places them by the frame's top-left corner.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "arbora/gtk/gobject_ptr.h"
#include "arbora/platform/window.h"

namespace arbora {

class PixbufIcon final : public Icon {
 public:
  explicit PixbufIcon(GObjectPtr<GdkPixbuf> pixbuf) : pixbuf_(std::move(pixbuf)) {}
  GdkPixbuf* Pixbuf() const { return pixbuf_.get(); }

 private:
  GObjectPtr<GdkPixbuf> pixbuf_;
};

class GtkWindowSystem final : public WindowSystem {
 public:
  explicit GtkWindowSystem(bool hasDisplay) : hasDisplay_(hasDisplay) {}
  // GDK already multiplies window sizes by its integer scale factor, and reports the screen
  // resolution (Xft.dpi) divided by it; that residue is the display's own text scaling, the
  // part GTK leaves to the program. 96 when no resolution is set, 0 without a display.
  int GetDpi() override;
  std::shared_ptr<Icon> LoadIconFromImageFile(const std::string& path) override;
  std::shared_ptr<Icon> LoadIconFromImageData(const std::byte* data, std::size_t size) override;
  bool HasDisplay() override;
  std::unique_ptr<NativeWindow> CreateMainWindow(const MainWindowParams& params,
                                                 WindowEventSink& events) override;

 private:
  bool hasDisplay_;
};

}  // namespace arbora
