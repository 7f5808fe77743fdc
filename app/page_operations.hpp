#pragma once

// Every operation the page may call besides the application's commands, in one
// table: its dotted name, whether the page is granted it, and the handler that
// answers it. A name that is not in the table, or is listed as refused, is
// refused with "Command {name} not allowed by ACL"; a granted operation that
// this shell has no handler for is answered "Command {name} not found".

#include <cstdint>
#include <span>
#include <string_view>

#include "app/bridge.hpp"
#include "app/color_scheme.hpp"
#include "app/contrast.hpp"

namespace dorv::app {

// The window as the page's operations see it; the platform shell implements
// it. Called on the thread that delivers the page's requests.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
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
  virtual ~PageEvents() = default;
  virtual void listen(std::string_view event, std::int64_t handler) = 0;
  virtual void unlisten(std::string_view event, std::int64_t handler) = 0;
  virtual void emit(std::string_view event, const JsonText& payload) = 0;
};

// What the handlers act on.
struct PageScope {
  PageEvents& events;
  PageWindow& window;
};

enum class Grant { granted, refused };

struct PageOperation {
  std::string_view name;
  Grant grant;
  // Makes the operation's command, bound to `scope`; null for a refused
  // operation and for a granted one this shell does not offer.
  Command (*handler)(std::string_view name, PageScope& scope);
};

// The table, in a fixed order.
[[nodiscard]] std::span<const PageOperation> page_operations();

// Succeeds for a granted operation; otherwise "Command {name} not allowed by ACL".
[[nodiscard]] Result<void> check_granted(std::string_view operation);

// The granted operations that have a handler, bound to `scope`.
[[nodiscard]] CommandTable offered_operations(PageScope& scope);

}  // namespace dorv::app
