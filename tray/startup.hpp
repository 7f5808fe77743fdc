#pragma once

// The tray's part of the application's start-up: the status item with the
// carried icon and its first menu (title "Dorv", no readings yet).
// GTK main thread only.

#include <memory>

#include "base/result.hpp"
#include "tray/indicator.hpp"

namespace dorv::tray {

// Fails with the decoder's error when the icon cannot be decoded, or with
// the reason the status item could not be created.
[[nodiscard]] Result<std::unique_ptr<TrayHost>> start_tray(const TrayIcons& icons,
                                                           MenuActions actions);

}  // namespace dorv::tray
