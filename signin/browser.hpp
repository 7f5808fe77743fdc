#pragma once

// Shows an address in the user's default browser. One implementation per
// platform (browser_linux.cpp on Linux).

#include <string_view>

#include "base/result.hpp"

namespace dorv::signin {

// Starts the system's opener with the address as its only argument and
// returns as soon as it has started; its exit is not waited for.
// Failure: "could not open your browser: {error}".
[[nodiscard]] Result<void> open_in_browser(std::string_view address);

}  // namespace dorv::signin
