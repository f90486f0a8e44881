/*
 * Keeps one table of image types and answers two questions from it: the membership test takes the
 * rows as they stand, while the suffix map drops those this system's type data would name
 * differently.
 */
#include "image_types.h"

#include <gio/gio.h>

#include <array>
#include <string_view>
#include <utility>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {
namespace {

// The image types WebKit decodes, with the suffix a resource name of that type gets.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kImageTypes = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/bmp", "bmp"},
    {"image/x-icon", "ico"},
    {"image/svg+xml", "svg"},
}};
// Accepted without asking GLib, so the system's type data cannot drop them.
constexpr std::string_view kKnownToWebKit[] = {"gif", "svg"};

}  // namespace

// The match is exact: "image/PNG" or "image/png; q=1" gives false.
bool IsResourceImageType(std::string_view type) {
  for (const auto& [known, suffix] : kImageTypes) {
    if (type == known) return true;
  }
  return false;
}

ImageSuffixes ResourceImageSuffixes() {
  ImageSuffixes suffixes;
  for (const auto& [type, suffix] : kImageTypes) {
    bool known = false;
    for (const std::string_view own : kKnownToWebKit) known = known || own == suffix;
    if (!known) {
      const std::string name = "image." + std::string(suffix);
      gboolean uncertain = FALSE;
      const GCharPtr guessed(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
      // If GLib calls "image.ico" image/vnd.microsoft.icon, image/x-icon is left out; the null
      // test must precede the comparison, which reads the string.
      known = uncertain == FALSE && guessed.get() != nullptr && type == guessed.get();
    }
    if (known) suffixes.emplace(type, suffix);
  }
  return suffixes;
}

}  // namespace arbora
