#pragma once

// The page's own operations: the handlers of the dotted names only the page
// may call (its events, its window, the desktop's appearance, the build's
// names), and the decoders of their arguments. Which of them the page may
// call is said in the command table (app/commands.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/color_scheme.hpp"
#include "app/contrast.hpp"

namespace dorv::app {

// The window as the page's operations see it; the platform shell implements
// it. Called on the thread that delivers the page's requests.
class PageWindow {
 public:
  PageWindow() = default;
  virtual ~PageWindow() = default;
  PageWindow(const PageWindow&) = default;
  PageWindow& operator=(const PageWindow&) = default;
  PageWindow(PageWindow&&) = default;
  PageWindow& operator=(PageWindow&&) = default;
  virtual void set_dark(bool dark) = 0;
  [[nodiscard]] virtual bool is_dark() const = 0;
  // Starts a move-drag from the last pointer press on the page, if there is one.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  [[nodiscard]] virtual bool is_visible() const = 0;
  [[nodiscard]] virtual bool is_maximized() const = 0;
  [[nodiscard]] virtual bool is_focused() const = 0;
  [[nodiscard]] virtual int scale_factor() const = 0;
  // The desktop's own colour-scheme preference (not the window's theme,
  // which the page sets); its changes reach the page as color_scheme_event.
  [[nodiscard]] virtual ColorScheme desktop_color_scheme() const = 0;
  // Whether the desktop asks for more contrast; its changes reach the page
  // as contrast_event.
  [[nodiscard]] virtual Contrast desktop_contrast() const { return Contrast::normal; }
  // The page's zoom level, 1 being its natural size.
  virtual void set_zoom(double /*level*/) {}
};

// The page's event listeners, kept by the transport.
class PageEvents {
 public:
  PageEvents() = default;
  virtual ~PageEvents() = default;
  PageEvents(const PageEvents&) = default;
  PageEvents& operator=(const PageEvents&) = default;
  PageEvents(PageEvents&&) = default;
  PageEvents& operator=(PageEvents&&) = default;
  virtual void listen(std::string_view event, std::int64_t handler) = 0;
  virtual void unlisten(std::string_view event, std::int64_t handler) = 0;
  virtual void emit(std::string_view event, const JsonText& payload) = 0;
};

// What the handlers act on.
struct PageScope {
  PageEvents& events;
  PageWindow& window;
};

// An event name: travels inside scripts and between modules, so it keeps to a
// small, unambiguous alphabet.
struct EventName {
  std::string text;
};

// An integer id: a listener the page chose, an update the check handed out.
struct IntegerId {
  std::int64_t value = 0;
};

// The theme the page gives its window: "light" or "dark".
struct WindowTheme {
  bool dark = false;
};

// The page's zoom level, from 0.25 to 5: outside it the page is no longer usable.
struct ZoomLevel {
  double value = 1.0;
};

// Events
[[nodiscard]] Answer listen_to_event(App& /*unused*/, PageScope& page, const EventName& event,
                                     IntegerId handler);
[[nodiscard]] Answer unlisten_event(App& /*unused*/, PageScope& page, const EventName& event,
                                    IntegerId handler);
[[nodiscard]] Answer emit_event(App& /*unused*/, PageScope& page, const EventName& event,
                                const std::optional<Json>& payload);
// The main window's page is the only target there is: any other is no one.
[[nodiscard]] Answer emit_event_to(App& /*app*/, PageScope& page, const EventName& event,
                                   std::optional<Json> target, const std::optional<Json>& payload);

// Window
[[nodiscard]] Answer set_window_theme(App& /*unused*/, PageScope& page, WindowTheme theme);
[[nodiscard]] Answer window_theme(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer start_window_drag(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer toggle_window_maximize(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer window_is_visible(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer window_is_maximized(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer window_is_focused(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer window_scale_factor(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer set_window_zoom(App& /*unused*/, PageScope& page, ZoomLevel level);

// The desktop's appearance, which "Match the system" follows
[[nodiscard]] Answer desktop_color_scheme(App& /*unused*/, PageScope& page);
[[nodiscard]] Answer desktop_contrast(App& /*unused*/, PageScope& page);

// One of the build's fixed texts.
template <const std::string_view& text>
[[nodiscard]] Answer fixed_text(App& /*unused*/) {
  return json_text(Json(text));
}

}  // namespace dorv::app

namespace dorv {

template <>
Result<app::EventName> decode<app::EventName>(const Json& value);
template <>
Result<app::IntegerId> decode<app::IntegerId>(const Json& value);
template <>
Result<app::WindowTheme> decode<app::WindowTheme>(const Json& value);
template <>
Result<app::ZoomLevel> decode<app::ZoomLevel>(const Json& value);

}  // namespace dorv
