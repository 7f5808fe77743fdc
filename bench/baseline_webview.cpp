// The benchmark's baseline: a bare GTK 3 + WebKitGTK 4.1 window showing a
// static page from a custom scheme, with nothing else. Its page says when its
// script first runs, like the application's benchmark page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_handles.hpp"

#include <cstring>

namespace {

constexpr const char* page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title>"
    "<script type=\"module\" src=\"/bench.js\"></script></head>"
    "<body style=\"background:#0A0A0B;color:#E8E6E1\">Baseline</body></html>";
// Date.now() is wall-clock time in milliseconds, so it can be compared with a start time taken in
// another process.
constexpr const char* script =
    "console.log(\"DORV-BENCH \" + JSON.stringify({ case: \"script\", at: Date.now() }));\n";

// Every path but /bench.js gets the page, so no request is answered with an error.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool is_script = std::strcmp(path, "/bench.js") == 0;
  const char* body = is_script ? script : page;
  // The length -1 means NUL-terminated, and no free function is given because the stream borrows
  // string literals, which outlive it.
  const dorv::GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(body, -1, nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(std::strlen(body)),
                                   is_script ? "text/javascript" : "text/html");
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  // Must precede the load below; the view uses this same default context.
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  // Without this the script's console line would not reach stdout.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 820, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
