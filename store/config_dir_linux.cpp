// The configuration directory on Linux (the XDG base directories):
// $XDG_CONFIG_HOME/<identifier>, where XDG_CONFIG_HOME defaults to ~/.config
// and a relative value is ignored, as the base directory rules say.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "dorv/settings.hpp"
#include "store/config_dir.hpp"

namespace dorv::store {
namespace {

constexpr std::size_t passwd_buffer_size = std::size_t{16} * 1024;

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  const std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

// HOME, or the account's home directory when HOME is unset.
Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME"); !home.empty()) return home;
  std::vector<char> buffer(passwd_buffer_size);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && std::filesystem::path(found->pw_dir).is_absolute()) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("the home directory could not be found");
}

}  // namespace

Result<std::filesystem::path> config_dir() {
  auto base = absolute_env("XDG_CONFIG_HOME");
  if (base.empty()) {
    auto home = home_dir();
    if (!home) return fail(std::move(home.error()));
    base = *home / ".config";
  }
  return base / std::string(settings::identifier);
}

}  // namespace dorv::store
