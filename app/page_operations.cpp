#include "app/page_operations.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "app/update_operations.hpp"
#include "dorv/settings.hpp"

namespace dorv::app {
namespace {

// --- Events -----------------------------------------------------------------

// Event names travel inside scripts and between modules; keep them to a
// small, unambiguous alphabet.
Result<std::string> decode_event_name(const Json& value) {
  auto name = decode<std::string>(value);
  if (!name) return name;
  const bool valid = !name->empty() && std::ranges::all_of(*name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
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
  if (event == nullptr) return fail(bridge_failure(BridgeFailure::missing_key, command, "event"));
  auto name = decode_event_name(*event);
  if (!name)
    return fail(bridge_failure(BridgeFailure::invalid_args, command, "event", name.error()));
  out.event = std::move(*name);
  if (id_key.empty()) return out;
  const Json* id = detail::member(args, id_key);
  if (id == nullptr) return fail(bridge_failure(BridgeFailure::missing_key, command, id_key));
  auto decoded = decode_listener_id(*id);
  if (!decoded) {
    return fail(bridge_failure(BridgeFailure::invalid_args, command, id_key, decoded.error()));
  }
  out.id = *decoded;
  return out;
}

// An operation whose arguments are decoded by `operation(name, args)` itself.
template <class Operation>
Command raw(std::string_view name, Operation operation) {
  return Command{name, RunsAs::immediate,
                 ImmediateBody([name, operation](App&, const Json& args) -> Answer {
                   return operation(name, args);
                 })};
}

JsonText payload_of(const Json& args) {
  const Json* payload = detail::member(args, "payload");
  return json_text(payload == nullptr ? Json() : *payload);
}

Command event_listen(std::string_view name, PageScope& scope) {
  return raw(name, [&events = scope.events](std::string_view op, const Json& args) -> Answer {
    auto a = decode_event_args(op, args, "handler");
    if (!a) return fail(std::move(a.error()));
    events.listen(a->event, a->id);
    return JsonText{std::to_string(a->id)};
  });
}

Command event_unlisten(std::string_view name, PageScope& scope) {
  return raw(name, [&events = scope.events](std::string_view op, const Json& args) -> Answer {
    auto a = decode_event_args(op, args, "eventId");
    if (!a) return fail(std::move(a.error()));
    events.unlisten(a->event, a->id);
    return JsonText{"null"};
  });
}

Command event_emit(std::string_view name, PageScope& scope) {
  return raw(name, [&events = scope.events](std::string_view op, const Json& args) -> Answer {
    auto a = decode_event_args(op, args, "");
    if (!a) return fail(std::move(a.error()));
    events.emit(a->event, payload_of(args));
    return JsonText{"null"};
  });
}

Command event_emit_to(std::string_view name, PageScope& scope) {
  return raw(name, [&events = scope.events](std::string_view op, const Json& args) -> Answer {
    auto a = decode_event_args(op, args, "");
    if (!a) return fail(std::move(a.error()));
    // The main window's page is the only target there is.
    const Json* target = detail::member(args, "target");
    if (target != nullptr && !(target->is_string() && *target == "main")) {
      return JsonText{"null"};
    }
    events.emit(a->event, payload_of(args));
    return JsonText{"null"};
  });
}

// --- Window -----------------------------------------------------------------

JsonText boolean(bool value) { return JsonText{value ? "true" : "false"}; }

Command window_set_theme(std::string_view name, PageScope& scope) {
  return immediate(
      name,
      [name, &window = scope.window](App&, std::string theme) -> Answer {
        if (theme != "light" && theme != "dark") {
          return fail(
              bridge_failure(BridgeFailure::invalid_args, name, "theme",
                             "unknown variant `" + theme + "`, expected `light` or `dark`"));
        }
        window.set_dark(theme == "dark");
        return JsonText{"null"};
      },
      Required<std::string>{"theme"});
}

Command window_start_dragging(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    window.start_dragging();
    return JsonText{"null"};
  });
}

Command window_toggle_maximize(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    window.toggle_maximize();
    return JsonText{"null"};
  });
}

Command window_is_visible(std::string_view name, PageScope& scope) {
  return immediate(
      name, [&window = scope.window](App&) -> Answer { return boolean(window.is_visible()); });
}

Command window_is_maximized(std::string_view name, PageScope& scope) {
  return immediate(
      name, [&window = scope.window](App&) -> Answer { return boolean(window.is_maximized()); });
}

Command window_is_focused(std::string_view name, PageScope& scope) {
  return immediate(
      name, [&window = scope.window](App&) -> Answer { return boolean(window.is_focused()); });
}

Command window_theme(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    return JsonText{window.is_dark() ? "\"dark\"" : "\"light\""};
  });
}

Command window_scale_factor(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    return JsonText{std::to_string(window.scale_factor())};
  });
}

Command window_set_zoom(std::string_view name, PageScope& scope) {
  return immediate(
      name,
      [name, &window = scope.window](App&, Json level) -> Answer {
        // Outside this range the page is no longer usable.
        const double value = level.is_number() ? level.get<double>() : 0.0;
        if (!(value >= 0.25 && value <= 5.0)) {
          return fail("invalid args `level` for command `" + std::string(name) +
                      "`: expected a number from 0.25 to 5");
        }
        window.set_zoom(value);
        return JsonText{"null"};
      },
      Required<Json>{"level"});
}

// --- System -------------------------------------------------------------------

Command system_color_scheme(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    return json_text(Json(color_scheme_name(window.desktop_color_scheme())));
  });
}

Command system_contrast(std::string_view name, PageScope& scope) {
  return immediate(name, [&window = scope.window](App&) -> Answer {
    return json_text(Json(contrast_name(window.desktop_contrast())));
  });
}

// --- Application --------------------------------------------------------------

// An operation answering one of the build's fixed texts.
template <const std::string_view& text>
Command fixed_text(std::string_view name, PageScope&) {
  return immediate(name, [](App&) -> Answer { return json_text(Json(text)); });
}

// The update channel's and the process's operations; download progress goes
// to the event the page names as its channel.
Command updater_check_operation(std::string_view name, PageScope&) { return updater_check(name); }
Command updater_download_and_install_operation(std::string_view name, PageScope& scope) {
  return updater_download_and_install(
      name, [&events = scope.events](std::string_view channel, const JsonText& message) {
        events.emit(channel, message);
      });
}
Command process_restart_operation(std::string_view name, PageScope&) {
  return process_restart(name);
}

constexpr auto granted = Grant::granted;
constexpr auto refused = Grant::refused;

constexpr auto table = std::to_array<PageOperation>({
    // Events
    {"event.listen", granted, event_listen},
    {"event.unlisten", granted, event_unlisten},
    {"event.emit", granted, event_emit},
    {"event.emit_to", granted, event_emit_to},
    // Window, read-only queries
    {"window.scale_factor", granted, window_scale_factor},
    {"window.inner_position", granted, nullptr},
    {"window.outer_position", granted, nullptr},
    {"window.inner_size", granted, nullptr},
    {"window.outer_size", granted, nullptr},
    {"window.is_fullscreen", granted, nullptr},
    {"window.is_minimized", granted, nullptr},
    {"window.is_maximized", granted, window_is_maximized},
    {"window.is_focused", granted, window_is_focused},
    {"window.is_decorated", granted, nullptr},
    {"window.is_resizable", granted, nullptr},
    {"window.is_maximizable", granted, nullptr},
    {"window.is_minimizable", granted, nullptr},
    {"window.is_closable", granted, nullptr},
    {"window.is_visible", granted, window_is_visible},
    {"window.is_enabled", granted, nullptr},
    {"window.is_always_on_top", granted, nullptr},
    {"window.title", granted, fixed_text<settings::product_name>},
    {"window.theme", granted, window_theme},
    {"window.current_monitor", granted, nullptr},
    {"window.primary_monitor", granted, nullptr},
    {"window.available_monitors", granted, nullptr},
    {"window.monitor_from_point", granted, nullptr},
    {"window.cursor_position", granted, nullptr},
    {"window.get_all_windows", granted, nullptr},
    // Window, changes the page makes: appearance and the drag strip
    {"window.set_theme", granted, window_set_theme},
    {"window.start_dragging", granted, window_start_dragging},
    {"window.toggle_maximize", granted, window_toggle_maximize},
    {"window.set_zoom", granted, window_set_zoom},
    // Window changes that stay with the user and the window manager
    {"window.show", refused, nullptr},
    {"window.hide", refused, nullptr},
    {"window.close", refused, nullptr},
    {"window.destroy", refused, nullptr},
    {"window.set_size", refused, nullptr},
    {"window.set_position", refused, nullptr},
    // The desktop's colour scheme, which "Match the system" follows
    {"system.color_scheme", granted, system_color_scheme},
    {"system.contrast", granted, system_contrast},
    // Application
    {"app.name", granted, fixed_text<settings::product_name>},
    {"app.version", granted, fixed_text<settings::version>},
    {"app.identifier", granted, fixed_text<settings::identifier>},
    {"app.shell_version", granted, nullptr},
    {"app.bundle_type", granted, nullptr},
    {"app.supports_multiple_windows", granted, nullptr},
    {"app.register_listener", granted, nullptr},
    {"app.remove_listener", granted, nullptr},
    // Webview
    {"webview.get_all_webviews", granted, nullptr},
    {"webview.position", granted, nullptr},
    {"webview.size", granted, nullptr},
    {"webview.toggle_devtools", granted, nullptr},
    // Update channel and process
    {"updater.check", granted, updater_check_operation},
    {"updater.download", granted, nullptr},
    {"updater.download_and_install", granted, updater_download_and_install_operation},
    {"updater.install", granted, nullptr},
    {"process.restart", granted, process_restart_operation},
    {"process.exit", refused, nullptr},
});

}  // namespace

std::span<const PageOperation> page_operations() { return table; }

Result<void> check_granted(std::string_view operation) {
  const auto it = std::ranges::find(table, operation, &PageOperation::name);
  if (it != table.end() && it->grant == Grant::granted) return {};
  return fail(bridge_failure(BridgeFailure::not_allowed, operation));
}

CommandTable offered_operations(PageScope& scope) {
  std::vector<Command> offered;
  for (const auto& operation : table) {
    if (operation.grant == Grant::granted && operation.handler != nullptr) {
      offered.push_back(operation.handler(operation.name, scope));
    }
  }
  return CommandTable(std::move(offered));
}

}  // namespace dorv::app
