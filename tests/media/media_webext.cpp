// The web-process side of the media tests' host: what arbora's own web-process extension does
// for media, and nothing else.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "arbora/common/error_boundary.h"
#include "arbora/content/app_content.h"
#include "arbora/gstreamer/app_media_source.h"
#include "arbora/posix/posix_file_system.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
  auto* folder = const_cast<GVariant*>(data);
  if (folder == nullptr || !g_variant_is_of_type(folder, G_VARIANT_TYPE_STRING)) return;
  // Media of the test page fails to load when this does, which the test reports.
  arbora::GuardEdge("media test start", [folder] {
    arbora::RegisterAppMediaSource(arbora::AppContent::Open(
        std::make_shared<arbora::PosixFileSystem>(), "arbora://app/",
        g_variant_get_string(folder, nullptr), [](const std::string&, const std::string&) {}));
  });
}
