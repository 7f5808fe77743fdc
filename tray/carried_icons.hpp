#pragma once

// The status item's icons, carried inside the program (generated at build
// time from tray/icons/ by the embedding step in tray/CMakeLists.txt).

#include <span>

#include "tray/indicator.hpp"

namespace dorv::tray {

namespace carried {
std::span<const unsigned char> tray_icon();
std::span<const unsigned char> tray_icon_symbolic();
}  // namespace carried

inline TrayIcons carried_icons() {
  return TrayIcons{carried::tray_icon(), carried::tray_icon_symbolic()};
}

}  // namespace dorv::tray
