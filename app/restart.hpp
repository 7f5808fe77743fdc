#pragma once

// Restarting the application: the running process ends its event loop, lets
// go of its status item and its single-instance registration, and only then
// becomes the new program (the same process, a new image), so the new one
// never meets what the old one held.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace dorv::app {

// Remembers that `program` is to start once the event loop has ended.
void request_restart(std::filesystem::path program);

// The program a restart was requested for, if any.
[[nodiscard]] std::optional<std::filesystem::path> requested_restart();

// Gives up the session bus name `identifier` (the single-instance
// registration) and replaces the process with `program`. Returns only when
// that fails, with the reason.
[[nodiscard]] Result<void> restart_now(const std::filesystem::path& program,
                                       std::string_view identifier);

}  // namespace dorv::app
