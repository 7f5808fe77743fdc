// Loaded into the web process of bench/render_webview only (never into Dorv):
// answers the window's "collect" message by running a full, synchronous
// garbage collection of the page's JavaScript heap and handing freed memory
// back to the system, so that the memory read after it is what the page
// still holds rather than what the engine has not yet collected. The reply
// carries the JavaScript heap's size before and after, to show that the
// collection ran, and the process's private dirty pages before and after each
// step, to show where the memory a reading without it counts lies.
//
// The window sends the message while the page's script waits for an answer,
// so no script is running when the collection starts.

#include <malloc.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <fstream>
#include <string>

// Exported by JavaScriptCore for its own tests and debugging tools, declared
// in no public header: a full collection now, on this thread.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace WTF {
// Returns the allocator's free pages to the system at once instead of when
// its scavenger next runs.
void releaseFastMallocFreeMemory();
}  // namespace WTF

namespace {

double heap_size(JSGlobalContextRef context) {
  JSObjectRef statistics = JSGetMemoryUsageStatistics(context);
  JSStringRef name = JSStringCreateWithUTF8CString("heapSize");
  JSValueRef value = JSObjectGetProperty(context, statistics, name, nullptr);
  JSStringRelease(name);
  return JSValueToNumber(context, value, nullptr);
}

// This process's private dirty pages, in KiB.
long private_dirty() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Private_Dirty:")) return std::stol(line.substr(14));
  }
  return 0;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "collect") != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const long dirty_at_start = private_dirty();
  const double before = heap_size(context);
  JSSynchronousGarbageCollectForDebugging(context);
  const double after = heap_size(context);
  const long dirty_after_collection = private_dirty();
  WTF::releaseFastMallocFreeMemory();
  const long dirty_after_release = private_dirty();
  malloc_trim(0);
  const long dirty_after_trim = private_dirty();
  char json[256];
  std::snprintf(json, sizeof json,
                "{\"heapBefore\":%.0f,\"heapAfter\":%.0f,\"dirtyAtStart\":%ld,"
                "\"dirtyAfterCollection\":%ld,\"dirtyAfterRelease\":%ld,\"dirtyAfterTrim\":%ld}",
                before, after, dirty_at_start, dirty_after_collection, dirty_after_release,
                dirty_after_trim);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new("collected", g_variant_new_string(json)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
