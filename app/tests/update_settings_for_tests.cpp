// Test executables only: the release host, key and trust come from the
// environment, so a test can point the updater at its own loopback host.

#include <cstdlib>

#include "app/update_settings.hpp"

namespace dorv::app {

update::UpdaterSettings updater_settings() {
  auto settings = update::updater_settings_of_this_build();
  if (const char* endpoint = std::getenv("DORV_TEST_UPDATE_ENDPOINT"))
    settings.endpoints = {endpoint};
  if (const char* key = std::getenv("DORV_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
  if (const char* ca = std::getenv("DORV_TEST_UPDATE_CA_FILE")) settings.ca_file = ca;
  if (const char* runner = std::getenv("DORV_TEST_PRIVILEGED_RUNNER"))
    settings.privileged_runner = runner;
  return settings;
}

}  // namespace dorv::app
