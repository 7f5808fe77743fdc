#pragma once

// Folders an update leaves beside the application folder: `.{name}.update-*`,
// the old folder after the swap when it could not be removed, or a new one
// that a crash left half made. Swept when the application starts.

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "update/version.hpp"

namespace dorv::update {

// Removes, of what each one's marker lists, the leftovers beside `place`
// that carry a marker with `identifier` and either hold an earlier release
// than `running` (an old folder whose removal failed) or were last changed
// more than a day before `now`. Leftovers without such a marker are left
// alone. What cannot be removed is written to `log`.
void sweep_update_leftovers(const std::filesystem::path& place, std::string_view identifier,
                            const Version& running, std::chrono::system_clock::time_point now,
                            std::ostream& log);

}  // namespace dorv::update
