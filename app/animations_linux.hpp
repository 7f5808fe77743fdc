#pragma once

// The desktop's wish for animations (GNOME's "enable-animations"), handed to
// GTK's "gtk-enable-animations" when it reaches this process only through the
// XDG desktop portal. WebKitGTK answers the page's
// `prefers-reduced-motion` from that GTK setting, but GTK 3 reads it only
// from XSettings (X11) or GSettings (Wayland): on a desktop with neither, the
// portal is the one place that knows it.

#include "app/appearance_portal_linux.hpp"

namespace dorv::app {

class PortalAnimations {
 public:
  // Create on the main thread once GTK is initialised; asks the portal
  // without waiting and follows its changes for as long as it lives.
  PortalAnimations();
  ~PortalAnimations() = default;

  PortalAnimations(const PortalAnimations&) = delete;
  PortalAnimations& operator=(const PortalAnimations&) = delete;
  PortalAnimations(PortalAnimations&&) = delete;
  PortalAnimations& operator=(PortalAnimations&&) = delete;

 private:
  static void follow(GVariant* value);

  AppearancePortalKey portal_;
};

}  // namespace dorv::app
