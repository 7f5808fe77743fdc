#pragma once

// The application's per-user configuration directory, as the platform names
// it. Implemented once per platform (config_dir_linux.cpp on Linux).

#include <filesystem>

#include "base/result.hpp"

namespace dorv::store {

// The directory, not yet created; the failure is the platform's description
// of why it cannot be determined.
[[nodiscard]] Result<std::filesystem::path> config_dir();

}  // namespace dorv::store
