/*
 * Connects the page to native code in both directions. Inward, a message is parsed into a name and
 * arguments and passed to the command table together with the page's scope, through which page
 * operations come back to this object to add or remove listeners. Outward, emit looks up an
 * event's handler ids and runs one script that calls the page's dispatcher with them. The injected
 * script is the other half: it assigns the ids, keeps the handler functions and maps ids back to
 * them.
 */
#include "app/transport.hpp"

#include <algorithm>

namespace dorv::app {
namespace {

// The page-side dispatcher that native events call: (event, [ids], payload).
constexpr std::string_view event_dispatcher = "__DORV_IPC_EVENT__";

}  // namespace

// scope_ refers back to this object, which is one reason it can be neither copied nor moved.
PageTransport::PageTransport(App& app, const CommandTable& commands, PageWindow& window,
                             ScriptRunner run_script)
    : app_(app), commands_(commands), scope_{*this, window}, run_script_(std::move(run_script)) {}

// A repeated id is ignored, so one emit never lists a handler twice.
void PageTransport::listen(std::string_view event, std::int64_t handler) {
  auto& ids = listeners_[std::string(event)];
  if (std::ranges::find(ids, handler) == ids.end()) ids.push_back(handler);
}

void PageTransport::unlisten(std::string_view event, std::int64_t handler) {
  if (auto it = listeners_.find(event); it != listeners_.end()) {
    std::erase(it->second, handler);
    // Dropping an empty list keeps the map from collecting names nobody listens to any more.
    if (it->second.empty()) listeners_.erase(it);
  }
}

void PageTransport::request(std::string_view name, const Json& args, Responder respond) {
  commands_.dispatch_from_page(app_, scope_, name, args, std::move(respond));
}

void PageTransport::handle_message(std::string_view message, Responder respond) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) {
    respond(fail(bridge_failure(BridgeFailure::malformed_request, {})));
    return;
  }
  const Json* name = detail::member(*parsed, "cmd");
  if (name == nullptr || !name->is_string()) {
    respond(fail(bridge_failure(BridgeFailure::unnamed_request, {})));
    return;
  }
  const Json* args = detail::member(*parsed, "args");
  // The name and arguments live in the local parsed, so they are valid only until request returns;
  // a command that answers later cannot hold references to them.
  request(name->get_ref<const std::string&>(), args == nullptr ? Json::object() : *args,
          std::move(respond));
}

void PageTransport::emit(std::string_view event, const JsonText& payload) {
  const auto it = listeners_.find(event);
  if (it == listeners_.end() || it->second.empty()) return;
  // For event "x" with ids 1 and 2 and payload null, the call's arguments are ("x",[1,2],null).
  // The && makes the script do nothing in a document without the dispatcher. Event and ids are
  // serialised here, but payload.text must already be valid JSON.
  std::string script = "window." + std::string(event_dispatcher) + "&&window." +
                       std::string(event_dispatcher) + "(" + dump_compact(Json(event)) + "," +
                       dump_compact(Json(it->second)) + "," + payload.text + ");";
  run_script_(std::move(script));
}

std::size_t PageTransport::listener_count(std::string_view event) const {
  const auto it = listeners_.find(event);
  return it == listeners_.end() ? 0 : it->second.size();
}

// message_handler is pasted into a quoted JavaScript string, so it must hold no quote or
// backslash. In the script, listen stores the handler before invoking, so an event that arrives
// ahead of the answer still finds it, and takes it out again on failure. dispatch skips ids
// already removed and catches what a handler throws, so the remaining handlers still run.
std::string page_bridge_script(std::string_view message_handler) {
  // Arguments travel as JSON text: a function anywhere in a posted object
  // would leave the promise unsettled forever. Failures reach the caller as
  // the plain failure sentence, not as an Error.
  return R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers[")JS" +
         std::string(message_handler) + R"JS("];
  const handlers = new Map();
  let nextId = 1;
  const reason = (e) => (e instanceof Error ? e.message : String(e));
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(reason(e));
    }
    return channel.postMessage(message).then(
      (answer) => answer === undefined ? null : answer,
      (e) => Promise.reject(reason(e)));
  };
  const listen = async (event, handler) => {
    const id = nextId++;
    handlers.set(id, handler);
    try {
      await invoke("event.listen", { event, handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return () => {
      handlers.delete(id);
      return invoke("event.unlisten", { event, eventId: id }).then(() => undefined);
    };
  };
  const dispatch = (event, ids, payload) => {
    for (const id of ids) {
      const handler = handlers.get(id);
      if (handler === undefined) continue;
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__DORV_IPC__", fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, ")JS" +
         std::string(event_dispatcher) + R"JS(", fixed(dispatch));
})();
)JS";
}

}  // namespace dorv::app
