#include "tray/events.hpp"

#include "tray/menu.hpp"

namespace dorv::tray {

void handle_menu_event(std::string_view id, const MenuActions& actions) {
  const std::function<void()>* action = nullptr;
  if (id == open_id) action = &actions.open;
  else if (id == quit_id) action = &actions.quit;
  else if (id == refresh_id) action = &actions.refresh;
  if (action != nullptr && *action) (*action)();
}

}  // namespace dorv::tray
