#pragma once

// The update channel's and the process's operations: what the page calls to
// check for an update, to download and install it, and to restart into it;
// and, for dorv-cmd, a check that installs in the same process.

#include <functional>
#include <string_view>

#include "app/bridge.hpp"

namespace dorv::app {

// Delivers one download progress message to the page's channel (an event
// name the page listens to). Called on the owner thread.
using ProgressDelivery = std::function<void(std::string_view channel, const JsonText& message)>;

// `updater.check`: the update metadata or null.
[[nodiscard]] Command updater_check(std::string_view name);

// `updater.download_and_install`: arguments `rid` (the handle from the
// check) and `onEvent` (optional: the channel for progress messages).
[[nodiscard]] Command updater_download_and_install(std::string_view name, ProgressDelivery deliver);

// `process.restart`: ends the process and starts the application again from
// its folder, the new one after an update.
[[nodiscard]] Command process_restart(std::string_view name);

// `updater.update` (dorv-cmd): checks, and when an update is held downloads,
// verifies and installs it; answers the metadata or null.
[[nodiscard]] Command updater_update(std::string_view name);

}  // namespace dorv::app
