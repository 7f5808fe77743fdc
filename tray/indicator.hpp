#pragma once

// The status item in the desktop's tray, behind a small interface so that
// the command table and start-up need no toolkit. The Linux form is an
// Ayatana AppIndicator (StatusNotifierItem, menu exported over D-Bus) in
// indicator_linux.cpp; it is linked into the application only.
//
// Threads: create_indicator, set_menu, the destructor and every MenuActions
// callback run on the GTK main thread only.

#include <memory>
#include <span>

#include "base/result.hpp"
#include "tray/menu.hpp"

namespace dorv::tray {

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Replaces the whole menu. The new menu is built in full first; on failure
  // the menu shown stays as it was.
  [[nodiscard]] virtual Result<void> set_menu(const TrayMenu& menu) = 0;
};

// The icon as PNG bytes carried in the program, with its monochrome variant
// for desktops that draw symbolic icons in the panel's own colour.
struct TrayIcons {
  std::span<const unsigned char> png;
  std::span<const unsigned char> symbolic_png;
};

// Decodes both icons, then shows the status item with `first_menu`; chosen
// items are delivered to `actions`. A PNG that cannot be decoded fails with
// the decoder's own error text.
[[nodiscard]] Result<std::unique_ptr<TrayHost>> create_indicator(const TrayIcons& icons,
                                                                 const TrayMenu& first_menu,
                                                                 MenuActions actions);

}  // namespace dorv::tray
