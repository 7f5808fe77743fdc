#pragma once

// The token vault: one keychain item per instance, addressed by the token
// service name and the instance id. Tokens never leave it except to be sent
// with a chart request or stored by a sign-in.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::store {

class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // "keychain unavailable: {error}" or "could not store the token: {error}".
  [[nodiscard]] virtual Result<void> store_token(std::string_view id, std::string_view token) = 0;
  // Never fails: any fault is no token.
  [[nodiscard]] virtual std::optional<std::string> read_token(std::string_view id) = 0;
  // "keychain unavailable: {error}", or the keychain layer's text for a failed deletion.
  [[nodiscard]] virtual Result<void> forget_token(std::string_view id) = 0;
};

}  // namespace dorv::store
