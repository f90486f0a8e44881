#include "fixed_runtime_environment.h"

#include <glib.h>
#include <unistd.h>

#include <functional>
#include <string_view>

namespace arbora {
namespace {

bool IsFolder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

void Set(const char* name, const std::string& value) { g_setenv(name, value.c_str(), TRUE); }

}  // namespace

void PrepareFixedRuntime(const std::string& appFolder, const std::string& runtimeFolder) {
  if (!IsFolder(runtimeFolder + "lib")) return;
  // The engine starts its processes and its sandbox by paths relative to the app folder.
  if (::chdir(appFolder.c_str()) != 0) return;

  // GStreamer: only the copied plug-ins, scanned by the copied scanner, into a registry of this
  // runtime's own (kept where WebKit's sandbox lets the web process write it).
  const std::string plugins = runtimeFolder + "gstreamer-1.0";
  Set("GST_PLUGIN_SYSTEM_PATH_1_0", plugins);
  Set("GST_PLUGIN_SYSTEM_PATH", plugins);
  g_unsetenv("GST_PLUGIN_PATH_1_0");
  g_unsetenv("GST_PLUGIN_PATH");
  const std::string scanner = runtimeFolder + "gst-plugin-scanner";
  Set("GST_PLUGIN_SCANNER_1_0", scanner);
  Set("GST_PLUGIN_SCANNER", scanner);
  const std::string cache = std::string(g_get_user_cache_dir()) + "/gstreamer-1.0";
  g_mkdir_with_parents(cache.c_str(), 0700);
  Set("GST_REGISTRY_1_0", cache + "/registry-arbora-" +
                              std::to_string(std::hash<std::string>{}(runtimeFolder)) + ".bin");
  g_unsetenv("GST_REGISTRY");

  // The network process takes TLS from GIO's module folder. The UI process has loaded its GIO
  // modules with GTK already and keeps them.
  if (IsFolder(runtimeFolder + "gio")) Set("GIO_MODULE_DIR", runtimeFolder + "gio");
}

}  // namespace arbora
