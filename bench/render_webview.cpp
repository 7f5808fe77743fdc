// The render benchmark's window: the built page in a GTK + WebKitGTK window
// with Dorv's drawing settings, served from a folder under a custom scheme, with a probe script
// (bench/render_probe.js) injected at document start in place of the native
// bridge. The probe times renders and prints its records on the console; it
// asks this program, through the "bench" message handler, for the memory of
// the web process ("memory"), for it after a full garbage collection in that
// process ("memory-collected", when the bench's web extension is loaded from
// EXTENSION_DIR, bench/render_collect_extension.cpp) and to end ("done").
//
//   render_webview DIST_DIR PROBE_JS [EXTENSION_DIR]

#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_handles.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string dist_dir;
WebKitWebView* web_view = nullptr;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const char* mime_type(const std::string& path) {
  const auto ends = [&](const char* tail) {
    return path.size() >= std::strlen(tail) && path.ends_with(tail);
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.find("..") != std::string::npos) path = "/missing";
  auto* body = new std::string(read_file(dist_dir + path));
  const dorv::GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, body));
  const dorv::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  webkit_uri_scheme_request_finish(
      request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())), mime_type(path));
}

// Memory of the web content process(es) started by this one, in KiB: the
// proportional set size, which moves with whatever other processes share the
// same pages, and the private dirty pages, which are the process's own.
struct WebMemory {
  long pss = 0;
  long private_dirty = 0;
};

WebMemory web_process_memory() {
  WebMemory total;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent != self) continue;
    std::istringstream rollup(read_file("/proc/" + pid + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
      if (line.starts_with("Pss:")) total.pss += std::stol(line.substr(4));
      if (line.starts_with("Private_Dirty:")) total.private_dirty += std::stol(line.substr(14));
    }
  }
  return total;
}

void reply_with_memory(WebKitScriptMessageReply* reply, const std::string& extra) {
  const WebMemory memory = web_process_memory();
  const std::string json = "{\"pss\":" + std::to_string(memory.pss) +
                           ",\"privateDirty\":" + std::to_string(memory.private_dirty) + extra +
                           "}";
  const dorv::GObjectPtr<JSCContext> context(jsc_context_new());
  const dorv::GObjectPtr<JSCValue> answer(jsc_value_new_from_json(context.get(), json.c_str()));
  webkit_script_message_reply_return_value(reply, answer.get());
  webkit_script_message_reply_unref(reply);
}

// The extension's answer to "collect": the JavaScript heap's size before and
// after the collection, as a JSON object's members.
void on_collected(GObject* view, GAsyncResult* result, gpointer r) {
  auto* reply = static_cast<WebKitScriptMessageReply*>(r);
  dorv::GErrorPtr error;
  const dorv::GObjectPtr<WebKitUserMessage> answer(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (!answer) {
    std::fprintf(stderr, "render_webview: no collection in the web process: %s\n", error->message);
    reply_with_memory(reply, ",\"collected\":false");
    return;
  }
  const std::string heap =
      g_variant_get_string(webkit_user_message_get_parameters(answer.get()), nullptr);
  reply_with_memory(reply, ",\"collected\":true,\"heap\":" + heap);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  const std::string request = dorv::GCharPtr(jsc_value_to_string(value)).get();
  if (request == "done") {
    gtk_main_quit();
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  if (request == "memory-collected") {
    webkit_web_view_send_message_to_page(web_view, webkit_user_message_new("collect", nullptr),
                                         nullptr, on_collected, reply);
    return TRUE;
  }
  // "memory": answered after a pause, so that the engine's idle collection has run.
  g_timeout_add(
      1500,
      [](gpointer r) -> gboolean {
        reply_with_memory(static_cast<WebKitScriptMessageReply*>(r), "");
        return G_SOURCE_REMOVE;
      },
      reply);
  return TRUE;
}

// A web process that ends (killed, crashed, out of memory) would leave the
// probe silent and the bench waiting for it: say why, and end.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = "was ended by the program";
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) why = "crashed";
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = "exceeded its memory limit";
  std::printf("DORV-BENCH {\"case\":\"render\",\"error\":\"the web process %s\"}\n", why);
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: render_webview DIST_DIR PROBE_JS [EXTENSION_DIR]\n");
    return 2;
  }
  // The page's process runs with the JavaScript engine's option Dorv gives
  // it, and its frames reach the window as Dorv's do (app/run_linux.cpp), unless
  // the caller chose the values.
  setenv("JSC_useFTLJIT", "0", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(nullptr, nullptr);
  dist_dir = argv[1];
  const std::string probe = read_file(argv[2]);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc == 4) webkit_web_context_set_web_extensions_directory(context, argv[3]);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Drawn as Dorv's window draws it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "settings", settings, nullptr));
  web_view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 820, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
