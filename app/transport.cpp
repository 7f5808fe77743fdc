#include "app/transport.hpp"

#include <algorithm>

#include "app/grants.hpp"

namespace dorv::app {
namespace {

// The page-side dispatcher that native events call: (event, [ids], payload).
constexpr std::string_view event_dispatcher = "__DORV_IPC_EVENT__";

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Event names travel inside scripts and between modules; keep them to a
// small, unambiguous alphabet.
Result<std::string> decode_event_name(const Json& value) {
  auto name = decode<std::string>(value);
  if (!name) return name;
  const bool valid = !name->empty() && std::ranges::all_of(*name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) {
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

// A listener id chosen by the page: an integer.
Result<std::int64_t> decode_listener_id(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

// Arguments of the event operations, decoded in order like command arguments.
struct EventArgs {
  std::string event;
  std::int64_t id = 0;
};

Result<EventArgs> decode_event_args(std::string_view command, const Json& args,
                                    std::string_view id_key) {
  EventArgs out;
  const Json* event = detail::member(args, "event");
  if (event == nullptr) {
    return fail(detail::invalid_args("event", command,
                                     "command " + std::string(command) +
                                         " missing required key event"));
  }
  auto name = decode_event_name(*event);
  if (!name) return fail(detail::invalid_args("event", command, name.error()));
  out.event = std::move(*name);
  if (id_key.empty()) return out;
  const Json* id = detail::member(args, id_key);
  if (id == nullptr) {
    return fail(detail::invalid_args(id_key, command,
                                     "command " + std::string(command) +
                                         " missing required key " + std::string(id_key)));
  }
  auto decoded = decode_listener_id(*id);
  if (!decoded) return fail(detail::invalid_args(id_key, command, decoded.error()));
  out.id = *decoded;
  return out;
}

}  // namespace

PageTransport::PageTransport(App& app, const CommandTable& commands,
                             std::vector<Command> shell_operations, ScriptRunner run_script)
    : app_(app),
      commands_(commands),
      operations_([&] {
        auto all = event_operations();
        for (auto& op : shell_operations) all.push_back(std::move(op));
        return all;
      }()),
      run_script_(std::move(run_script)) {}

std::vector<Command> PageTransport::event_operations() {
  auto body = [this](std::string_view name, auto operation) {
    return Command{name, ImmediateBody([name, operation](App&, const Json& args) -> Answer {
                     return operation(name, args);
                   })};
  };
  return {
      body("event.listen",
           [this](std::string_view name, const Json& args) -> Answer {
             auto a = decode_event_args(name, args, "handler");
             if (!a) return fail(std::move(a.error()));
             auto& ids = listeners_[a->event];
             if (std::ranges::find(ids, a->id) == ids.end()) ids.push_back(a->id);
             return JsonText{std::to_string(a->id)};
           }),
      body("event.unlisten",
           [this](std::string_view name, const Json& args) -> Answer {
             auto a = decode_event_args(name, args, "eventId");
             if (!a) return fail(std::move(a.error()));
             if (auto it = listeners_.find(a->event); it != listeners_.end()) {
               std::erase(it->second, a->id);
               if (it->second.empty()) listeners_.erase(it);
             }
             return JsonText{"null"};
           }),
      body("event.emit",
           [this](std::string_view name, const Json& args) -> Answer {
             auto a = decode_event_args(name, args, "");
             if (!a) return fail(std::move(a.error()));
             const Json* payload = detail::member(args, "payload");
             emit(a->event, json_text(payload == nullptr ? Json() : *payload));
             return JsonText{"null"};
           }),
      body("event.emit_to",
           [this](std::string_view name, const Json& args) -> Answer {
             auto a = decode_event_args(name, args, "");
             if (!a) return fail(std::move(a.error()));
             // The main window's page is the only target there is.
             const Json* target = detail::member(args, "target");
             if (target != nullptr && !(target->is_string() && *target == "main")) {
               return JsonText{"null"};
             }
             const Json* payload = detail::member(args, "payload");
             emit(a->event, json_text(payload == nullptr ? Json() : *payload));
             return JsonText{"null"};
           }),
  };
}

void PageTransport::request(std::string_view name, const Json& args, Responder respond) {
  if (commands_.find(name) != nullptr) {
    commands_.dispatch(app_, name, args, std::move(respond));
    return;
  }
  if (name.find('.') == std::string_view::npos) {
    respond(fail(not_found(name)));
    return;
  }
  if (auto granted = check_granted(name); !granted) {
    respond(fail(std::move(granted.error())));
    return;
  }
  // Granted, but this shell may not offer the operation at all.
  operations_.dispatch(app_, name, args, std::move(respond));
}

void PageTransport::handle_message(std::string_view message, Responder respond) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) {
    respond(fail("the page sent a malformed request"));
    return;
  }
  const Json* name = detail::member(*parsed, "cmd");
  if (name == nullptr || !name->is_string()) {
    respond(fail("the page sent a request without a command name"));
    return;
  }
  const Json* args = detail::member(*parsed, "args");
  request(name->get_ref<const std::string&>(), args == nullptr ? Json::object() : *args,
          std::move(respond));
}

void PageTransport::emit(std::string_view event, const JsonText& payload) {
  const auto it = listeners_.find(event);
  if (it == listeners_.end() || it->second.empty()) return;
  std::string script = "window." + std::string(event_dispatcher) + "&&window." +
                       std::string(event_dispatcher) + "(" + dump_compact(Json(event)) + "," +
                       dump_compact(Json(it->second)) + "," + payload.text + ");";
  run_script_(std::move(script));
}

std::size_t PageTransport::listener_count(std::string_view event) const {
  const auto it = listeners_.find(event);
  return it == listeners_.end() ? 0 : it->second.size();
}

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
