#pragma once

// What asks for the main window, carried to the window manager. Window
// managers that prevent focus stealing give focus only to a request that
// carries the time of a user action newer than the user's last action in
// another window.

#include <cstdint>
#include <string>
#include <string_view>

namespace dorv::app {

struct Activation {
  // The action's time on the display's clock; 0 when not known.
  std::uint32_t timestamp = 0;
  // The startup-notification id of a launch that handed over to this
  // process; its launcher's busy feedback ends when the window is shown.
  std::string startup_id;
  // A user's action asked for the window just now (a menu click, a second
  // launch): when its time is not known, the request counts as of now.
  // Otherwise (the window's first showing) the toolkit's own launch time holds.
  bool by_user = false;
};

// The launch time in a startup-notification id ("…_TIME<decimal>", the
// freedesktop convention); 0 when it has none or it does not fit 32 bits.
std::uint32_t startup_time(std::string_view startup_id);

}  // namespace dorv::app
