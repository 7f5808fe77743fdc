// The display servers as GDK 3 sees them (X11 and Wayland backends).

#include "app/display_server.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace dorv::app {

DisplayServer display_server() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return DisplayServer::other;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return DisplayServer::x11;
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayServer::wayland;
#endif
  return DisplayServer::other;
}

std::string take_launch_startup_id() {
  constexpr const char* token_variable = "XDG_ACTIVATION_TOKEN";
  constexpr const char* startup_id_variable = "DESKTOP_STARTUP_ID";
  const char* token = g_getenv(token_variable);
  std::string handed = token != nullptr ? token : "";
  g_unsetenv(token_variable);
  if (!handed.empty()) {
    g_setenv(startup_id_variable, handed.c_str(), TRUE);
    return handed;
  }
  const char* startup_id = g_getenv(startup_id_variable);
  return startup_id != nullptr ? startup_id : "";
}

void configure_for_display_server(const std::string& identifier) {
  // GTK's start derives the class from the program name, capitalised, so it
  // is set after it.
  if (display_server() == DisplayServer::x11) gdk_set_program_class(identifier.c_str());
}

}  // namespace dorv::app
