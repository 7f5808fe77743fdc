#pragma once

// The status item's menu as plain data: what the page sends (`TrayLine`) and
// the layout built from it. No toolkit here; the indicator turns a TrayMenu
// into native items.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace dorv::tray {

// One reading as the menu shows it, exactly as the page wrote its texts.
struct TrayLine {
  std::string package;
  std::string value;
  std::string trail;  // may be empty
  friend bool operator==(const TrayLine&, const TrayLine&) = default;
};

enum class ItemKind { text, separator };

struct TrayItem {
  ItemKind kind = ItemKind::text;
  std::string id;     // empty for separators
  std::string label;  // empty for separators
  bool enabled = false;
  friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

struct TrayMenu {
  std::vector<TrayItem> items;
  friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

// Ids of the items that do something when chosen.
inline constexpr std::string_view refresh_id = "refresh";
inline constexpr std::string_view open_id = "open";
inline constexpr std::string_view quit_id = "quit";

// The title shown until the page sends its first readings.
inline constexpr std::string_view startup_title = "Dorv";

// "acme-cli   4,127   +617", or "acme-cli   4,127" when the trail is empty.
[[nodiscard]] std::string line_text(const TrayLine& line);

// The whole menu: the title (disabled), a separator, one disabled line per
// reading ("r0", "r1", …) or "No readings yet.", a separator, "Read the
// chart", "Open Dorv", a separator, "Quit Dorv".
[[nodiscard]] TrayMenu build_tray_menu(std::string_view title, const std::vector<TrayLine>& lines);

// What the menu's three commands do, as callbacks from the host, so that the
// tray does not depend on the window shell.
struct MenuActions {
  // Bring the main window forward. The timestamp is the click's time on the
  // display's clock (0 when the panel gave none): window managers that
  // prevent focus stealing give focus only to a request at least that recent.
  std::function<void(std::uint32_t timestamp)> open;
  std::function<void()> quit;     // end the process with status 0
  std::function<void()> refresh;  // ask the page to read the chart again
};

// Runs the action for the chosen item's id (exact comparison), clicked at
// `timestamp`. Every other id does nothing: the title, reading lines and
// "empty" are disabled, but a desktop can still deliver a click on them.
void handle_menu_event(std::string_view id, const MenuActions& actions,
                       std::uint32_t timestamp = 0);

}  // namespace dorv::tray

namespace dorv {

// A TrayLine object with all three members, as texts.
template <>
Result<tray::TrayLine> decode<tray::TrayLine>(const Json& value);
template <>
Result<std::vector<tray::TrayLine>> decode<std::vector<tray::TrayLine>>(const Json& value);

}  // namespace dorv
