/*
 * Takes the computer's name from the environment, with a fixed label as the last resort.
 */
#include "signin/device.hpp"

#include <cstdlib>
#include <optional>

#include "base/utf8.hpp"

namespace dorv::signin {
namespace {

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string device_name() {
  auto name = environment_text("COMPUTERNAME");
  if (!name) name = environment_text("HOSTNAME");
  // A COMPUTERNAME that is set but blank ends here too, without HOSTNAME being tried.
  if (!name || is_blank(*name)) return std::string(unnamed_device);
  return *name;
}

}  // namespace dorv::signin
