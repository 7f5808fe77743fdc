#pragma once

// The update channel's settings for this executable. The application and
// dorv-cmd are linked with this build's compiled-in settings
// (update_settings.cpp); test executables are linked with a variant that takes
// the release host, key and trust from their environment, which the shipped
// programs never read.

#include "update/updater.hpp"

namespace dorv::app {

[[nodiscard]] update::UpdaterSettings updater_settings();

}  // namespace dorv::app
