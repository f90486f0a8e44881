#include "display_connection.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "arbora/common/app_layout.h"
#include "arbora/common/application_id.h"
#include "arbora/gtk/gobject_ptr.h"
#include "arbora/gtk/process_paths.h"

namespace arbora {
namespace {

std::string Variable(const char* name, const char* value) {
  if (value == nullptr) return std::string(name) + " unset";
  return std::string(name) + " \"" + value + "\"";
}

}  // namespace

std::string ApplicationIdBesideExecutable() {
  const std::string folder = FolderOf(ExecutablePath());
  if (folder.empty()) return std::string(kFallbackApplicationId);
  const std::string path = folder + app_layout::kPackageFile;
  gchar* text = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &text, &length, nullptr) == FALSE) {
    return std::string(kFallbackApplicationId);
  }
  const GCharPtr owned(text);
  return ApplicationIdFromPackageJson(std::string_view(text, length));
}

bool OpenDisplay(const std::string& applicationId) {
  // The Wayland app id and both parts of WM_CLASS name the desktop entry the dock takes the
  // icon from. GTK's start-up sets the class to the program name capitalised, so the class is
  // set again after it, before the first window.
  g_set_prgname(applicationId.c_str());
  if (gtk_init_check(nullptr, nullptr) != FALSE) {
    gdk_set_program_class(applicationId.c_str());
    return true;
  }
  const std::string message = DisplayFailureMessage(
      std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), std::getenv("GDK_BACKEND"));
  std::fprintf(stderr, "%s\n", message.c_str());
  return false;
}

std::string DisplayFailureMessage(const char* waylandDisplay, const char* x11Display,
                                  const char* backend) {
  return "arbora: cannot open a display (" + Variable("WAYLAND_DISPLAY", waylandDisplay) + ", " +
         Variable("DISPLAY", x11Display) + ", " + Variable("GDK_BACKEND", backend) + ")";
}

}  // namespace arbora
