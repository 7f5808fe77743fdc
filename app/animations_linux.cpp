// Follows the portal's "org.gnome.desktop.interface" "enable-animations" into
// GTK's settings (see animations_linux.hpp).

#include "app/animations_linux.hpp"

#include <gtk/gtk.h>

namespace dorv::app {
namespace {

constexpr const char* interface_namespace = "org.gnome.desktop.interface";
constexpr const char* animations_key = "enable-animations";

}  // namespace

PortalAnimations::PortalAnimations()
    : portal_(interface_namespace, animations_key, [](GVariant* value) { follow(value); }) {}

void PortalAnimations::follow(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) == FALSE) return;
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk == nullptr) return;
  const gboolean wanted = g_variant_get_boolean(value);
  gboolean current = TRUE;
  g_object_get(gtk, "gtk-enable-animations", &current, nullptr);
  // Where GTK reads the setting itself (GNOME's XSettings or GSettings) it
  // already agrees, and is left as it is; otherwise the portal's value is
  // set here, which WebKit hears of like any change of the setting.
  if ((current != FALSE) == (wanted != FALSE)) return;
  g_object_set(gtk, "gtk-enable-animations", wanted, nullptr);
}

}  // namespace dorv::app
