#pragma once

// The token vault: one keychain item per instance, addressed by the token
// service name and the instance id. Tokens never leave it except to be sent
// with a chart request or stored by a sign-in.
//
// Every operation first opens a handle for (service, id); that fails only for
// an unusable address (an empty id). Implemented once per platform
// (vault_linux.cpp on Linux), which defines make_token_vault.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "dorv/settings.hpp"

namespace dorv::store {

// The failure of opening the handle starts with this, in every operation.
inline constexpr std::string_view keychain_unavailable = "keychain unavailable: ";
inline constexpr std::string_view could_not_store_token = "could not store the token: ";

// The keychain layer's own texts, shared by every platform.
inline constexpr std::string_view empty_account_text = "Attribute user is invalid: cannot be empty";
inline constexpr std::string_view no_entry_text = "No matching entry found in secure storage";
inline constexpr std::string_view not_utf8_text = "Data is not UTF-8 encoded";

class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // "keychain unavailable: {error}" or "could not store the token: {error}".
  [[nodiscard]] virtual Result<void> store_token(std::string_view id, std::string_view token) = 0;
  // Never fails: any fault is no token.
  [[nodiscard]] virtual std::optional<Secret> read_token(std::string_view id) = 0;
  // "keychain unavailable: {error}", or the keychain layer's text for a failed
  // deletion ("No matching entry found in secure storage" when there was none).
  [[nodiscard]] virtual Result<void> forget_token(std::string_view id) = 0;
};

// The platform's keychain, its items filed under `service`. Opens nothing
// yet: the keychain is first reached by the first operation.
[[nodiscard]] std::unique_ptr<TokenVault> make_token_vault(
    std::string service = std::string(settings::token_service));

}  // namespace dorv::store
