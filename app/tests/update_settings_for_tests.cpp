// Test executables only: the release host, key and trust come from the
// environment, so a test can point the updater at its own loopback host; the
// privileged runner is the first pkexec on PATH, so a test can put a
// stand-in there; and a test can shorten the download's stall limit.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/update_settings.hpp"

namespace dorv::app {

update::UpdaterSettings updater_settings() {
  auto settings = update::updater_settings_of_this_build();
  if (const char* endpoint = std::getenv("DORV_TEST_UPDATE_ENDPOINT"))
    settings.endpoints = {endpoint};
  if (const char* key = std::getenv("DORV_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
  if (const char* ca = std::getenv("DORV_TEST_UPDATE_CA_FILE")) settings.ca_file = ca;
  if (const char* path = std::getenv("PATH")) {
    std::string_view folders = path;
    while (!folders.empty()) {
      const auto colon = folders.find(':');
      const auto runner = std::filesystem::path(folders.substr(0, colon)) / "pkexec";
      if (runner.is_absolute() && ::access(runner.c_str(), X_OK) == 0) {
        settings.privileged_runner = runner;
        break;
      }
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  if (const char* stall = std::getenv("DORV_TEST_UPDATE_STALL_SECONDS")) {
    settings.stall_limit = std::chrono::seconds(std::stoi(stall));
  }
  return settings;
}

}  // namespace dorv::app
