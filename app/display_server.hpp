#pragma once

// What differs between the display servers GTK talks to. X11 has a window
// class and a user time of its own; on Wayland the application id comes from
// the program name, and a window takes focus only through the activation
// protocol, with a token its launcher handed over. GTK main thread only.

#include <string>

namespace dorv::app {

enum class DisplayServer { x11, wayland, other };

// The server of GDK's default display; call after gtk_init.
[[nodiscard]] DisplayServer display_server();

// This launch's startup id, taken from the environment before gtk_init: the
// activation token a Wayland launcher hands over in XDG_ACTIVATION_TOKEN, or
// else the X11 startup-notification id in DESKTOP_STARTUP_ID. GTK 3 reads
// only DESKTOP_STARTUP_ID (for the first window's focus, and to pass on to
// the running Dorv at a second launch), so a token is put there for it.
// XDG_ACTIVATION_TOKEN is taken out, so that nothing started later reuses
// a token that is good for one activation only.
[[nodiscard]] std::string take_launch_startup_id();

// What only one display server has, set after gtk_init: on X11 the window
// class (WM_CLASS), both halves, is `identifier`, as the desktop entry's
// StartupWMClass says. Wayland needs nothing: the window's application id is
// the program name, already `identifier`.
void configure_for_display_server(const std::string& identifier);

}  // namespace dorv::app
