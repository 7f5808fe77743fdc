#pragma once

// The rule that guards every place a hosted workspace's token could leave the
// computer: the address must be https://, or plain http:// to this computer's
// own loopback address. A pure text check on the address as written: it opens
// no connection and resolves no name.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::net {

// On acceptance, the address's authority as written (host and port, and any
// user information). Fails with "A workspace address must start with
// https://", "That workspace address has no host." or "A workspace address
// must be https://. A token would otherwise cross the network in the clear."
[[nodiscard]] Result<std::string> url_origin(std::string_view address);

// url_origin with its result dropped.
[[nodiscard]] Result<void> check_destination(std::string_view address);

}  // namespace dorv::net
