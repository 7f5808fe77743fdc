/*
 * Creates the status item with a menu without readings, handing the callbacks on.
 */
#include "tray/startup.hpp"

namespace dorv::tray {

Result<std::unique_ptr<TrayHost>> start_tray(const TrayIcons& icons, MenuActions actions) {
  return create_indicator(icons, build_tray_menu(startup_title, {}), std::move(actions));
}

}  // namespace dorv::tray
