/*
 * Builds the complete menu and hands it to the status item, whose result is returned unchanged.
 */
#include "tray/update_tray.hpp"

namespace dorv::tray {

Result<void> update_tray(TrayHost* host, std::string_view title,
                         const std::vector<TrayLine>& lines) {
  const TrayMenu menu = build_tray_menu(title, lines);
  if (host == nullptr) return {};
  return host->set_menu(menu);
}

}  // namespace dorv::tray
