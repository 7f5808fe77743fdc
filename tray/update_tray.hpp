#pragma once

// The body of the `update_tray` command.

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "tray/indicator.hpp"
#include "tray/menu.hpp"

namespace dorv::tray {

// Builds the menu from the page's title and lines and gives it to the status
// item. Without a status item (`host` null, as in the headless runner) it is
// a silent success; a failure to replace the menu leaves the previous one.
[[nodiscard]] Result<void> update_tray(TrayHost* host, std::string_view title,
                                       const std::vector<TrayLine>& lines);

}  // namespace dorv::tray
