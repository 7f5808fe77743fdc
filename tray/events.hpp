#pragma once

// What the menu's three commands do, as callbacks from the host, so that the
// tray does not depend on the window shell.

#include <functional>
#include <string_view>

namespace dorv::tray {

struct MenuActions {
  std::function<void()> open;     // bring the main window forward
  std::function<void()> quit;     // end the process with status 0
  std::function<void()> refresh;  // ask the page to read the chart again
};

// Runs the action for the chosen item's id (exact comparison). Every other
// id does nothing: the title, reading lines and "empty" are disabled, but a
// desktop can still deliver a click on them.
void handle_menu_event(std::string_view id, const MenuActions& actions);

}  // namespace dorv::tray
