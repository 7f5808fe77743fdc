// The Background portal over the session bus. The call answers at once with
// a request object; the portal's answer arrives later as that object's
// Response signal, after it has asked the user if it asks. The request's
// path is known in advance from this connection's name and a token of ours,
// so the signal is subscribed to before the call and cannot be missed.
//
// GIO is loaded on first use, as the other desktop services' libraries are:
// dorv-cmd, which runs one command and ends, does not load it otherwise.

#include <gio/gio.h>

#include <atomic>
#include <string>

#include "app/background_portal.hpp"
#include "base/handle.hpp"
#include "platform/loaded_library.hpp"

namespace dorv::app {
namespace {

constexpr const char* gio_name = "libgio-2.0.so.0";
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* background_interface = "org.freedesktop.portal.Background";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// The user may take a while to answer the portal's question.
constexpr guint answer_timeout_s = 300;
// Bounds only the method call, which returns a request object; the user's time to decide counts
// against answer_timeout_s.
constexpr int call_timeout_ms = 30'000;

// The functions this file calls, as pointers whose types decltype takes from GIO's headers, so
// calls are type-checked without linking the library. GLib and GObject functions come through the
// same library name, since libgio depends on both. Calling one directly instead of through this
// table would bring the link dependency back.
struct Gio {
  decltype(&g_dbus_address_get_for_bus_sync) address_for_bus;
  decltype(&g_dbus_connection_new_for_address_sync) connect;
  decltype(&g_dbus_connection_get_unique_name) unique_name;
  decltype(&g_dbus_connection_signal_subscribe) subscribe;
  decltype(&g_dbus_connection_signal_unsubscribe) unsubscribe;
  decltype(&g_dbus_connection_call_sync) call_sync;
  decltype(&g_dbus_connection_close_sync) close_sync;
  decltype(&g_dbus_error_strip_remote_error) strip_remote_error;
  decltype(&g_main_context_new) context_new;
  decltype(&g_main_context_push_thread_default) push_context;
  decltype(&g_main_context_pop_thread_default) pop_context;
  decltype(&g_main_context_unref) context_unref;
  decltype(&g_main_loop_new) loop_new;
  decltype(&g_main_loop_run) loop_run;
  decltype(&g_main_loop_quit) loop_quit;
  decltype(&g_main_loop_unref) loop_unref;
  decltype(&g_timeout_source_new_seconds) timeout_new;
  decltype(&g_source_set_callback) source_set_callback;
  decltype(&g_source_attach) source_attach;
  decltype(&g_source_destroy) source_destroy;
  decltype(&g_source_unref) source_unref;
  decltype(&g_variant_parse) variant_parse;
  decltype(&g_variant_get_type_string) variant_type_string;
  decltype(&g_variant_get_child_value) variant_child;
  decltype(&g_variant_get_uint32) variant_uint32;
  decltype(&g_variant_lookup_value) variant_lookup;
  decltype(&g_variant_get_boolean) variant_boolean;
  decltype(&g_variant_unref) variant_unref;
  decltype(&g_object_unref) object_unref;
  decltype(&g_error_free) error_free;
  decltype(&g_free) free;
};

// Loads on the first call and keeps the result for the life of the process, a failure included:
// later calls get the same error and do not try again. Threads that arrive together wait for the
// one load.
const Result<Gio>& gio() {
  static const Result<Gio> loaded =
      load_library<Gio>(gio_name, "the D-Bus library", [](Gio& calls, const auto& find) {
        // Each member needs a line here, and the text must name the same function as the member's
        // decltype: the compiler cannot compare the two.
        find(calls.address_for_bus, "g_dbus_address_get_for_bus_sync");
        find(calls.connect, "g_dbus_connection_new_for_address_sync");
        find(calls.unique_name, "g_dbus_connection_get_unique_name");
        find(calls.subscribe, "g_dbus_connection_signal_subscribe");
        find(calls.unsubscribe, "g_dbus_connection_signal_unsubscribe");
        find(calls.call_sync, "g_dbus_connection_call_sync");
        find(calls.close_sync, "g_dbus_connection_close_sync");
        find(calls.strip_remote_error, "g_dbus_error_strip_remote_error");
        find(calls.context_new, "g_main_context_new");
        find(calls.push_context, "g_main_context_push_thread_default");
        find(calls.pop_context, "g_main_context_pop_thread_default");
        find(calls.context_unref, "g_main_context_unref");
        find(calls.loop_new, "g_main_loop_new");
        find(calls.loop_run, "g_main_loop_run");
        find(calls.loop_quit, "g_main_loop_quit");
        find(calls.loop_unref, "g_main_loop_unref");
        find(calls.timeout_new, "g_timeout_source_new_seconds");
        find(calls.source_set_callback, "g_source_set_callback");
        find(calls.source_attach, "g_source_attach");
        find(calls.source_destroy, "g_source_destroy");
        find(calls.source_unref, "g_source_unref");
        find(calls.variant_parse, "g_variant_parse");
        find(calls.variant_type_string, "g_variant_get_type_string");
        find(calls.variant_child, "g_variant_get_child_value");
        find(calls.variant_uint32, "g_variant_get_uint32");
        find(calls.variant_lookup, "g_variant_lookup_value");
        find(calls.variant_boolean, "g_variant_get_boolean");
        find(calls.variant_unref, "g_variant_unref");
        find(calls.object_unref, "g_object_unref");
        find(calls.error_free, "g_error_free");
        find(calls.free, "g_free");
      });
  return loaded;
}

// Handles released through the loaded library: each value exists only once
// it has loaded.
void unref_variant(GVariant* value) { gio()->variant_unref(value); }
void unref_object(gpointer object) { gio()->object_unref(object); }
void free_error(GError* error) { gio()->error_free(error); }
void free_text(gchar* text) { gio()->free(text); }
void unref_loop(GMainLoop* loop) { gio()->loop_unref(loop); }
void unref_source(GSource* source) { gio()->source_unref(source); }
void unref_context(GMainContext* context) { gio()->context_unref(context); }
using VariantPtr = Handle<GVariant*, unref_variant>;
using BusPtr = Handle<GDBusConnection*, unref_object>;
using ErrorPtr = Handle<GError*, free_error>;
using TextPtr = Handle<gchar*, free_text>;
using LoopPtr = Handle<GMainLoop*, unref_loop>;
using SourcePtr = Handle<GSource*, unref_source>;
using ContextPtr = Handle<GMainContext*, unref_context>;

// A string in GVariant's text form.
std::string variant_string(std::string_view text) {
  // Quotes and backslashes are escaped so that the text cannot end its literal early: it's becomes
  // 'it\'s'.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// What ask() shares with its two callbacks, the portal's answer and the timeout. It lives on
// ask()'s stack and borrows the loop, so both callbacks must be detached before ask() returns.
struct Waiting {
  const Gio* calls{};
  GMainLoop* loop{};
  bool answered = false;
  // Neither 0 (granted) nor 1 (the user said no); it is read only once `answered` is set.
  guint32 response = 2;
  bool autostart = false;
};

// Runs inside ask()'s loop, on the same thread, so `waiting` needs no lock. It stores the answer
// and ends the loop.
void on_response(GDBusConnection* /*unused*/, const gchar* /*unused*/, const gchar* /*unused*/,
                 const gchar* /*unused*/, const gchar* /*unused*/, GVariant* parameters,
                 gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  const Gio& g = *waiting->calls;
  // The children are read by position and type below, so a signal of another shape is dropped and
  // the wait goes on.
  if (std::string_view(g.variant_type_string(parameters)) != "(ua{sv})") return;
  const VariantPtr response(g.variant_child(parameters, 0));
  waiting->response = g.variant_uint32(response.get());
  const VariantPtr results(g.variant_child(parameters, 1));
  // The lookup asks for no particular type, hence the check for "b". A missing or non-boolean
  // entry leaves `autostart` false, so a granted request without it counts as not starting at
  // login.
  const VariantPtr autostart(g.variant_lookup(results.get(), "autostart", nullptr));
  if (autostart && std::string_view(g.variant_type_string(autostart.get())) == "b") {
    waiting->autostart = g.variant_boolean(autostart.get()) != FALSE;
  }
  // Set for every response code, refusals too: it tells an answer from the timeout, which also
  // ends the loop.
  waiting->answered = true;
  g.loop_quit(waiting->loop);
}

// The request object's path: the connection's unique name without its
// colon and with its dots as underscores, then the token.
std::string request_path(std::string sender, const std::string& token) {
  // For the sender ":1.42" and the token "dorv1" the path is
  // /org/freedesktop/portal/desktop/request/1_42/dorv1.
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(portal_path) + "/request/" + sender + "/" + token;
}

std::string message_of(const ErrorPtr& error) { return error ? error->message : "unknown error"; }

// `context` must already be this thread's default: GIO delivers a subscription's signals to the
// context that is the default when subscribing, and the loop below runs that one. The call may
// take 30 seconds and the answer another 300. The result is whether the program will start at
// login; a failure means that no usable answer came.
Result<bool> ask(const Gio& g, GMainContext* context, const BackgroundRequest& request) {
  ErrorPtr error;
  const TextPtr address(g.address_for_bus(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return fail("the desktop portal is not available: " + message_of(error));
  // A connection of its own, whose signals come to this thread's context.
  const BusPtr bus(
      g.connect(address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, error.out()));
  if (!bus) return fail("the desktop portal is not available: " + message_of(error));

  // Atomic, so that threads asking at once get different tokens; the first is "dorv1".
  static std::atomic<unsigned> requests{0};
  const std::string token = "dorv" + std::to_string(++requests);
  const std::string path = request_path(g.unique_name(bus.get()), token);

  std::string commandline;
  for (const auto& argument : request.commandline) {
    // {"dorv", "--hidden"} becomes 'dorv', '--hidden'. Even an empty argument adds its two quotes,
    // so the test for the first one holds. At least one argument is needed: a bare [] has no
    // element type and would not parse.
    commandline += (commandline.empty() ? "" : ", ") + variant_string(argument);
  }
  // The angle brackets wrap each value in a variant, as the options dictionary requires. The token
  // must be the one `path` was built from, or the subscription would listen on another object.
  const std::string arguments = "('', {'handle_token': <" + variant_string(token) +
                                ">, 'reason': <" + variant_string(request.reason) +
                                ">, 'autostart': <" + (request.autostart ? "true" : "false") +
                                ">, 'commandline': <[" + commandline +
                                "]>, 'dbus-activatable': <false>})";
  // Parsed, so not floating: the call takes a reference of its own.
  const VariantPtr parameters(
      g.variant_parse(nullptr, arguments.c_str(), nullptr, nullptr, error.out()));
  if (!parameters) {
    return fail("the request to the desktop portal could not be made: " + message_of(error));
  }

  const LoopPtr loop(g.loop_new(context, FALSE));
  Waiting waiting{&g, loop.get()};
  // The path narrows the subscription to this one request, so another request's Response does not
  // reach `waiting`.
  const guint subscription =
      g.subscribe(bus.get(), portal_name, request_interface, "Response", path.c_str(), nullptr,
                  G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiting, nullptr);
  // Blocks without running `context`: a Response that comes in meanwhile stays queued there until
  // the loop runs. The reply is only tested for presence, as the request's path is already known.
  const VariantPtr reply(g.call_sync(
      bus.get(), portal_name, portal_path, background_interface, "RequestBackground",
      parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, error.out()));
  Result<bool> outcome = false;
  if (!reply) {
    // Cuts the "GDBus.Error:<name>: " prefix, leaving the portal's own words for the message.
    if (error) g.strip_remote_error(error.get());
    outcome = fail("the desktop portal did not take the request: " + message_of(error));
  } else {
    // Made as a source and attached to `context`, because g_timeout_add would use the global
    // default context, which this loop does not run.
    const SourcePtr timeout(g.timeout_new(answer_timeout_s));
    g.source_set_callback(
        timeout.get(),
        [](gpointer data) -> gboolean {
          // Ends the loop with `answered` still false, which is how the code after it recognises
          // the timeout.
          auto* w = static_cast<Waiting*>(data);
          w->calls->loop_quit(w->loop);
          return G_SOURCE_REMOVE;
        },
        &waiting, nullptr);
    g.source_attach(timeout.get(), context);
    // A quit before the run is not remembered, so with the answer already in, the loop would go on
    // until the timeout.
    if (!waiting.answered) g.loop_run(loop.get());
    // When the answer came first the timeout is still attached and points at `waiting`; dropping
    // the handle alone would not detach it. After it has fired this does nothing.
    g.source_destroy(timeout.get());
    if (!waiting.answered) {
      outcome = fail("the desktop portal did not answer");
    } else if (waiting.response == 0) {
      // Granted, yet possibly without autostart: the result is then false, the same as when the
      // user says no.
      outcome = waiting.autostart;
    } else if (waiting.response == 1) {
      outcome = false;  // the user said no
    } else {
      outcome = fail("the desktop portal refused to start Dorv at login");
    }
  }
  // Reached with or without a reply, and needed before `waiting` goes out of scope.
  g.unsubscribe(bus.get(), subscription);
  // The outcome is already decided, so an error in closing is ignored.
  g.close_sync(bus.get(), nullptr, nullptr);
  return outcome;
}

}  // namespace

// Blocks the calling thread until the portal answers or a time limit passes, so it does not belong
// on a thread that serves a loop.
Result<bool> request_background(const BackgroundRequest& request) {
  const auto& loaded = gio();
  if (!loaded) return fail(loaded.error());
  const Gio& g = *loaded;
  // A context of this thread's own, so that the answer is awaited here and
  // not on whatever loop the thread's default context serves.
  const ContextPtr context(g.context_new());
  // Must come before ask(), whose subscription takes the thread's default context at that moment.
  g.push_context(context.get());
  auto outcome = ask(g, context.get(), request);
  // The outcome is held in a local so that each return of ask() passes through here. The pop must
  // match the push, on the same thread, or later GIO work on it would be sent to a context that
  // nobody runs.
  g.pop_context(context.get());
  return outcome;
}

}  // namespace dorv::app
