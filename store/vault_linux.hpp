#pragma once

// The token vault on the freedesktop Secret Service (GNOME Keyring, KWallet…)
// through libsecret: one item per instance in the default collection, with
// the attributes `service` (the token service name) and `account` (the
// instance id), and the token's bytes as its secret. Holds no state; safe to
// use from any thread (each call is one synchronous D-Bus exchange).

#include <string>

#include "dorv/settings.hpp"
#include "store/vault.hpp"

namespace dorv::store {

class SecretServiceVault final : public TokenVault {
 public:
  explicit SecretServiceVault(std::string service = std::string(settings::token_service));

  Result<void> store_token(std::string_view id, std::string_view token) override;
  std::optional<Secret> read_token(std::string_view id) override;
  Result<void> forget_token(std::string_view id) override;

 private:
  std::string service_;
};

}  // namespace dorv::store
