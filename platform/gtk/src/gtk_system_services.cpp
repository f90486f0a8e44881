#include "gtk_system_services.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "arbora/gtk/process_paths.h"

namespace arbora {
namespace {

// A user folder the page may be given: GLib names one even where none exists (Desktop falls
// back to ~/Desktop, and a configured folder may have been removed), and the page is to find
// no handle there rather than one that answers nothing but NotFoundError.
std::string UserDir(GUserDirectory directory) {
  const gchar* path = g_get_user_special_dir(directory);
  if (path == nullptr || g_file_test(path, G_FILE_TEST_IS_DIR) == FALSE) return {};
  return path;
}

// A fresh account may lack the XDG data and config folders; XDG asks programs to make them
// (mode 0700) rather than fail, and the app's own folder is made one level below.
std::string EnsuredFolder(const char* path) {
  g_mkdir_with_parents(path, 0700);
  return path;
}

}  // namespace

std::string GtkSystemServices::ExecutablePath() { return arbora::ExecutablePath(); }

std::string GtkSystemServices::KnownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::LocalAppData:
      return EnsuredFolder(g_get_user_data_dir());
    case KnownFolder::RoamingAppData:
      return EnsuredFolder(g_get_user_config_dir());
    case KnownFolder::Desktop:
      return UserDir(G_USER_DIRECTORY_DESKTOP);
    case KnownFolder::Documents:
      return UserDir(G_USER_DIRECTORY_DOCUMENTS);
    case KnownFolder::Downloads:
      return UserDir(G_USER_DIRECTORY_DOWNLOAD);
    case KnownFolder::Pictures:
      return UserDir(G_USER_DIRECTORY_PICTURES);
    case KnownFolder::Videos:
      return UserDir(G_USER_DIRECTORY_VIDEOS);
    case KnownFolder::Profile:
      return g_get_home_dir();
    case KnownFolder::Screenshots: {
      const std::string pictures = UserDir(G_USER_DIRECTORY_PICTURES);
      return pictures.empty() ? pictures : pictures + "/Screenshots";
    }
    // No XDG location exists; a folder of its own beside the apps' data, made when first asked
    // for, as the data folders are.
    case KnownFolder::SavedGames:
      return EnsuredFolder((std::string(g_get_user_data_dir()) + "/Saved Games").c_str());
  }
  return {};
}

void GtkSystemServices::SetEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void GtkSystemServices::OpenExternally(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void GtkSystemServices::ReportToDeveloper(const std::string& line) {
  std::fprintf(stderr, "arbora: %s\n", line.c_str());
}

}  // namespace arbora
