/* The reference for the end-to-end benchmarks: the least a WebKitGTK program does to show a
 * page. One window, one web view, the page loaded from file://, and a script message handler
 * "echo" that sends each text straight back, as the cheapest page-host-page round trip.
 *
 * usage: bare-webkit [--sandbox] [--scheme <folder>] <url>
 *   --sandbox          runs the web process in WebKit's sandbox, as arbora does
 *   --scheme <folder>  serves <folder> as bare://files/ through a custom URI scheme, each file
 *                      a memory-mapped stream: what the engine itself gives any custom scheme
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* scheme_folder;

static void on_echo(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                    gpointer user_data) {
  (void)manager;
  WebKitWebView* view = WEBKIT_WEB_VIEW(user_data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  /* The text is JSON; the page gets it back parsed. */
  char* script = g_strconcat("window.bareReply(", text, ");", NULL);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  g_free(text);
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(scheme_folder, path, NULL);
  GError* error = NULL;
  GMappedFile* mapping = g_mapped_file_new(file, FALSE, &error);
  g_free(file);
  if (mapping == NULL) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_mapped_file_get_bytes(mapping);
  g_mapped_file_unref(mapping);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const char* type = g_str_has_suffix(path, ".html") ? "text/html" : "application/octet-stream";
  webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(bytes), type);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean sandbox = FALSE;
  const char* url = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--sandbox") == 0) {
      sandbox = TRUE;
    } else if (strcmp(argv[i], "--scheme") == 0 && i + 1 < argc) {
      scheme_folder = argv[++i];
    } else {
      url = argv[i];
    }
  }
  if (url == NULL) {
    g_printerr("usage: bare-webkit [--sandbox] [--scheme <folder>] <url>\n");
    return 2;
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, sandbox);
  if (scheme_folder != NULL) {
    webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, NULL, NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  /* The page fetches its own folder's files, as a page under the app origin does. */
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(on_echo), view);
  webkit_user_content_manager_register_script_message_handler(manager, "echo");

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
