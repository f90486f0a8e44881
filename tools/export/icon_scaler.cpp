#include "export/icon_scaler.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora::pack {

void WriteSquarePng(const std::filesystem::path& source, int size,
                    const std::filesystem::path& target) {
  GError* error = nullptr;
  const auto image = GObjectPtr<GdkPixbuf>::Adopt(gdk_pixbuf_new_from_file(source.c_str(), &error));
  const auto fail = [&](const std::filesystem::path& file, const char* what) {
    const std::string reason = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error(file.string() + ": " + what + " (" + reason + ")");
  };
  if (!image) fail(source, "the icon cannot be read");
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  const int longest = std::max(width, height);
  const int scaledWidth = std::max(1, width * size / longest);
  const int scaledHeight = std::max(1, height * size / longest);
  const auto square =
      GObjectPtr<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  gdk_pixbuf_fill(square.get(), 0);
  const int left = (size - scaledWidth) / 2;
  const int top = (size - scaledHeight) / 2;
  // Downscaling wants every source pixel counted; upscaling a small icon stays smooth.
  gdk_pixbuf_composite(image.get(), square.get(), left, top, scaledWidth, scaledHeight, left, top,
                       static_cast<double>(scaledWidth) / width,
                       static_cast<double>(scaledHeight) / height,
                       longest > size ? GDK_INTERP_HYPER : GDK_INTERP_BILINEAR, 255);
  if (!gdk_pixbuf_save(square.get(), target.c_str(), "png", &error, nullptr)) {
    fail(target, "the icon cannot be written");
  }
}

}  // namespace arbora::pack
