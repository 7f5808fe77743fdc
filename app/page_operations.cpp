/*
 * Decodes the arguments of the page's own operations and carries those operations out. Each
 * decoder turns a Json value into a small typed value or an error text, so the handlers take
 * names, themes and zoom levels as already checked. The handlers keep no state of their own: they
 * act through the events and window in PageScope and answer with JSON text, `null` where there is
 * nothing to report.
 */
#include "app/page_operations.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace dorv {

template <>
Result<app::EventName> decode<app::EventName>(const Json& value) {
  auto name = decode<std::string>(value);
  if (!name) return fail(std::move(name.error()));
  const bool valid = !name->empty() && std::ranges::all_of(*name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
  if (!valid) {
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return app::EventName{std::move(*name)};
}

template <>
Result<app::IntegerId> decode<app::IntegerId>(const Json& value) {
  // The test is on the JSON type, not the value: 3 is taken, while 3.0 is a floating-point number
  // and is refused.
  if (value.is_number_integer()) return app::IntegerId{value.get<std::int64_t>()};
  return fail(invalid_type(value, "i64"));
}

template <>
Result<app::WindowTheme> decode<app::WindowTheme>(const Json& value) {
  auto theme = decode<std::string>(value);
  if (!theme) return fail(std::move(theme.error()));
  // The match is case-sensitive, so "Dark" is refused.
  if (*theme != "light" && *theme != "dark") {
    return fail("unknown variant `" + *theme + "`, expected `light` or `dark`");
  }
  return app::WindowTheme{*theme == "dark"};
}

template <>
Result<app::ZoomLevel> decode<app::ZoomLevel>(const Json& value) {
  // Anything but a number becomes 0.0, which is below 0.25, so it fails with the same text as a
  // number out of range. NaN needs its own test because both comparisons are false for it. The
  // bounds themselves, 0.25 and 5, are accepted.
  const double level = value.is_number() ? value.get<double>() : 0.0;
  if (std::isnan(level) || level < 0.25 || level > 5.0)
    return fail("expected a number from 0.25 to 5");
  return app::ZoomLevel{level};
}

}  // namespace dorv

namespace dorv::app {
namespace {

JsonText boolean(bool value) { return JsonText{value ? "true" : "false"}; }

const JsonText null_answer{"null"};

}  // namespace

// --- Events -----------------------------------------------------------------

Answer listen_to_event(App& /*unused*/, PageScope& page, const EventName& event,
                       IntegerId handler) {
  page.events.listen(event.text, handler.value);
  // The page's own handler id is the answer, and is what unlisten_event later takes to remove the
  // listener.
  return JsonText{std::to_string(handler.value)};
}

Answer unlisten_event(App& /*unused*/, PageScope& page, const EventName& event, IntegerId handler) {
  page.events.unlisten(event.text, handler.value);
  return null_answer;
}

Answer emit_event(App& /*unused*/, PageScope& page, const EventName& event,
                  const std::optional<Json>& payload) {
  // A missing payload is emitted as JSON null, so listeners get a value either way.
  page.events.emit(event.text, json_text(payload.value_or(Json())));
  return null_answer;
}

Answer emit_event_to(App& app, PageScope& page, const EventName& event, std::optional<Json> target,
                     const std::optional<Json>& payload) {
  // No target, or the string "main", goes on to emit_event. Any other target, an object included,
  // is answered with null and nothing is emitted; it is not an error.
  if (target && !(target->is_string() && *target == "main")) return null_answer;
  return emit_event(app, page, event, payload);
}

// --- Window -----------------------------------------------------------------

Answer set_window_theme(App& /*unused*/, PageScope& page, WindowTheme theme) {
  page.window.set_dark(theme.dark);
  return null_answer;
}

Answer window_theme(App& /*unused*/, PageScope& page) {
  // The quotes are part of the text, since JsonText holds finished JSON.
  return JsonText{page.window.is_dark() ? "\"dark\"" : "\"light\""};
}

Answer start_window_drag(App& /*unused*/, PageScope& page) {
  page.window.start_dragging();
  return null_answer;
}

Answer toggle_window_maximize(App& /*unused*/, PageScope& page) {
  page.window.toggle_maximize();
  return null_answer;
}

Answer window_is_visible(App& /*unused*/, PageScope& page) {
  return boolean(page.window.is_visible());
}

Answer window_is_maximized(App& /*unused*/, PageScope& page) {
  return boolean(page.window.is_maximized());
}

Answer window_is_focused(App& /*unused*/, PageScope& page) {
  return boolean(page.window.is_focused());
}

Answer window_scale_factor(App& /*unused*/, PageScope& page) {
  return JsonText{std::to_string(page.window.scale_factor())};
}

Answer set_window_zoom(App& /*unused*/, PageScope& page, ZoomLevel level) {
  page.window.set_zoom(level.value);
  return null_answer;
}

// --- The desktop's appearance -------------------------------------------------

Answer desktop_color_scheme(App& /*unused*/, PageScope& page) {
  return json_text(Json(color_scheme_name(page.window.desktop_color_scheme())));
}

Answer desktop_contrast(App& /*unused*/, PageScope& page) {
  return json_text(Json(contrast_name(page.window.desktop_contrast())));
}

}  // namespace dorv::app
