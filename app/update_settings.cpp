/*
 * Gives the updater this build's own settings, unchanged.
 */
#include "app/update_settings.hpp"

namespace dorv::app {

update::UpdaterSettings updater_settings() { return update::updater_settings_of_this_build(); }

}  // namespace dorv::app
