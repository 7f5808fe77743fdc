#pragma once

// The label this computer gives itself when it asks a workspace for access.

#include <string>
#include <string_view>

namespace dorv::signin {

inline constexpr std::string_view unnamed_device = "a desktop app";

// "COMPUTERNAME", or "HOSTNAME" when that is not set (or not UTF-8); the value
// as read, untrimmed, unless it is blank. Otherwise "a desktop app".
[[nodiscard]] std::string device_name();

}  // namespace dorv::signin
