#pragma once

// The application's icon at the sizes desktops ask for, carried inside the
// program (generated at build time from app/icons/), so the window has its
// icon whether or not the icon theme holds the installed copies.

#include <array>
#include <span>

namespace dorv::app {

namespace carried {
std::span<const unsigned char> app_icon_32();
std::span<const unsigned char> app_icon_128();
}  // namespace carried

// GTK hands the window manager icons up to 128 pixels wide only.
inline std::array<std::span<const unsigned char>, 2> carried_app_icons() {
  return {carried::app_icon_32(), carried::app_icon_128()};
}

}  // namespace dorv::app
