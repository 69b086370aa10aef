/* The reference the start-up and memory benchmarks measure Vespra against: one WebKitGTK view
 * in a window of Vespra's size, showing a one-line page from a custom scheme, with the renderer
 * choices Vespra makes (no DMA-BUF probe, no GPU compositing) and the same wait for the first
 * painted frame. Prints "first-paint <monotonic µs>"; with VESPRA_EXIT_AFTER_PAINT set it then
 * closes, else it stays open until killed. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><div id=\"root\"><p>Reference</p></div>";

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_painted(GObject* view, GAsyncResult* result, gpointer window) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (value) g_object_unref(value);
  printf("first-paint %lld\n", (long long)g_get_monotonic_time());
  fflush(stdout);
  if (g_getenv("VESPRA_EXIT_AFTER_PAINT")) gtk_widget_destroy(GTK_WIDGET(window));
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  /* Word for word the wait Vespra's test hooks use. */
  const char* wait_paint =
      "await new Promise(r => { const t = () => document.querySelector('#root')?.childElementCount"
      " ? requestAnimationFrame(() => requestAnimationFrame(r)) : setTimeout(t, 1); t(); }); return 1;";
  webkit_web_view_call_async_javascript_function(view, wait_paint, -1, NULL, NULL, NULL, NULL, on_painted, window);
}

int main(int argc, char** argv) {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 860);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_main();
  return 0;
}
