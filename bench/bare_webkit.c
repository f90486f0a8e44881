/* The reference for the end-to-end benchmarks: the least a WebKitGTK program does to show a
 * page. One window, one web view, the page loaded from file://, and a script message handler
 * "echo" that sends each text straight back, as the cheapest page-host-page round trip.
 *
 * usage: bare-webkit <url>
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_echo(WebKitUserContentManager *manager, WebKitJavascriptResult *result,
                    gpointer user_data) {
  (void)manager;
  WebKitWebView *view = WEBKIT_WEB_VIEW(user_data);
  JSCValue *value = webkit_javascript_result_get_js_value(result);
  char *text = jsc_value_to_string(value);
  /* The text is JSON; the page gets it back parsed. */
  char *script = g_strconcat("window.bareReply(", text, ");", NULL);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  g_free(text);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: bare-webkit <url>\n");
    return 2;
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings *settings = webkit_web_view_get_settings(view);
  /* The page fetches its own folder's files, as a page under the app origin does. */
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

  WebKitUserContentManager *manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(on_echo), view);
  webkit_user_content_manager_register_script_message_handler(manager, "echo");

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
