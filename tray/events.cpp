/*
 * Matches a chosen item's id to one host callback and runs it before returning.
 */
#include "tray/events.hpp"

#include "tray/menu.hpp"

namespace dorv::tray {

void handle_menu_event(std::string_view id, const MenuActions& actions, std::uint32_t timestamp) {
  if (id == open_id) {
    if (actions.open) actions.open(timestamp);
    return;
  }
  const std::function<void()>* action = nullptr;
  if (id == quit_id) action = &actions.quit;
  else if (id == refresh_id) action = &actions.refresh;
  // Null means no id matched; calling an empty std::function would throw.
  if (action != nullptr && *action) (*action)();
}

}  // namespace dorv::tray
