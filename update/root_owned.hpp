#pragma once

// Before the administrator's half of an update runs as root, the program it
// runs must be one only root could have put there: the rule sudo applies to
// its secure path.

#include <filesystem>

#include "base/result.hpp"

namespace dorv::update {

// Fails unless `place`, its bin/, bin/dorv-cmd and every folder above
// `place` up to / are owned by root, writable by neither group nor others,
// and no link.
[[nodiscard]] Result<void> check_root_owned(const std::filesystem::path& place);

}  // namespace dorv::update
