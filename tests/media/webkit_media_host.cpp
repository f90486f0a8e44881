// A bare WebKitGTK host for the media tests: a web context with the web-process sandbox on,
// prepared for app media the way arbora prepares its own, showing one page whose base URI is
// under the app origin. Every other request under the origin is answered 404, so media can
// only play through the web process's own source element. Prints the page's final title
// ("done ..." set by the page) and exits 0, or exits 2 when the page does not finish in time.
//
// Usage: media-webkit-host <appFolder ending in '/'> <web extensions folder> <page file>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "arbora/gstreamer/app_media_source.h"

namespace {

constexpr const char* kOrigin = "arbora://app/";
constexpr guint kTimeLimitSeconds = 90;

int exitCode = 2;

void AnswerNotFound(WebKitURISchemeRequest* request, gpointer) {
  static constexpr char kText[] = "File not found";
  GInputStream* body = g_memory_input_stream_new_from_data(kText, sizeof kText - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, sizeof kText - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const gchar* title = webkit_web_view_get_title(view);
  if (title == nullptr || std::strncmp(title, "done ", 5) != 0) return;
  std::printf("%s\n", title);
  std::fflush(stdout);
  exitCode = 0;
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string appFolder = argv[1];
  std::ifstream pageFile(argv[3], std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(pageFile),
                         std::istreambuf_iterator<char>()};

  arbora::AllowAppSchemeForMedia(kOrigin);
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_add_path_to_sandbox(context, (appFolder + "www").c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(context, argv[2]);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(appFolder.c_str()));
  webkit_web_context_register_uri_scheme(context, "arbora", AnswerNotFound, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "arbora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "arbora");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(),
                            (std::string(kOrigin) + "index.html").c_str());

  g_timeout_add_seconds(
      kTimeLimitSeconds,
      [](gpointer) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  g_object_unref(context);
  return exitCode;
}
