#pragma once

// The update channel's and the process's operations: what the page calls to
// check for an update, to download and install it, and to restart into it;
// and, for dorv-cmd, a check that installs in the same process. Their names,
// arguments and callers are in the command table (app/commands.cpp).

#include <optional>
#include <string>

#include "app/bridge.hpp"
#include "app/page_operations.hpp"

namespace dorv::app {

// The update metadata or null.
[[nodiscard]] asio::awaitable<Answer> check_for_update(App& app);

// Downloads, verifies and installs the update the check handed out as `rid`;
// progress messages go to the page's event `channel` when there is one.
[[nodiscard]] asio::awaitable<Answer> download_and_install_update(
    App& app, PageScope& page, IntegerId rid, std::optional<std::string> channel);

// Ends the process and starts the application again from its folder, the new
// one after an update.
[[nodiscard]] Answer restart_process(App& app);

// Checks, and when an update is held downloads, verifies and installs it;
// answers the metadata or null.
[[nodiscard]] asio::awaitable<Answer> update_in_place(App& app);

}  // namespace dorv::app
