#pragma once

// What the menu's three commands do, as callbacks from the host, so that the
// tray does not depend on the window shell.

#include <cstdint>
#include <functional>
#include <string_view>

namespace dorv::tray {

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
