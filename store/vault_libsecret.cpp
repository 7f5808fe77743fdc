// libsecret calls behind the token vault, with the keychain layer's texts.

#include "store/vault_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/glib_handles.hpp"

namespace dorv::store {
namespace {

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Items are found by `service` and `account` alone: libsecret labels them with
// the schema's name (xdg:schema) but does not match on it, so an item that
// another client stored under the same address is the same item.
const SecretSchema* token_schema() {
  static const std::string name = std::string(settings::identifier_prefix) + ".InstanceToken";
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// A validated item address: the handle of one (service, account) pair.
struct Address {
  std::string service;
  std::string account;
};

Result<Address> open_handle(const std::string& service, std::string_view id) {
  // libsecret accepts an empty attribute value; the keychain layer does not.
  if (id.empty()) return fail(std::string(empty_account_text));
  return Address{service, std::string(id)};
}

// The keychain layer's description of a libsecret or D-Bus failure.
std::string describe(const GError* error) {
  const bool refused = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                       g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
                       g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const std::string detail = error->message != nullptr ? error->message : "unknown error";
  return (refused ? "Couldn't access platform secure storage: "
                  : "Platform secure storage failure: ") +
         detail;
}

// UTF-8 throughout, NUL bytes included (g_utf8_validate stops at them).
bool valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto nul = bytes.find('\0');
    const auto segment = bytes.substr(0, nul);
    if (!g_utf8_validate(segment.data(), static_cast<gssize>(segment.size()), nullptr)) {
      return false;
    }
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return true;
}

}  // namespace

SecretServiceVault::SecretServiceVault(std::string service) : service_(std::move(service)) {}

Result<void> SecretServiceVault::store_token(std::string_view id, std::string_view token) {
  auto address = open_handle(service_, id);
  if (!address) return fail(std::string(keychain_unavailable) + address.error());

  // The secret is the token's bytes as given: no terminator, no trimming.
  ValuePtr secret(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  const std::string label = std::string(settings::product_name) + " token for " + address->account;
  GError* raw_error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw_error,
      "service", address->service.c_str(), "account", address->account.c_str(), nullptr);
  GErrorPtr error(raw_error);
  if (!stored || error) {
    return fail(std::string(could_not_store_token) +
                (error ? describe(error.get()) : "Platform secure storage failure: not stored"));
  }
  return {};
}

std::optional<Secret> SecretServiceVault::read_token(std::string_view id) {
  auto address = open_handle(service_, id);
  if (!address) return std::nullopt;
  GError* raw_error = nullptr;
  ValuePtr secret(secret_password_lookup_binary_sync(
      token_schema(), nullptr, &raw_error, "service", address->service.c_str(), "account",
      address->account.c_str(), nullptr));
  GErrorPtr error(raw_error);
  if (error || !secret) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret.get(), &length);
  // Straight from the keychain's buffer into one that wipes itself.
  const std::string_view token(bytes, length);
  if (!valid_utf8(token)) return std::nullopt;
  return Secret(token);
}

Result<void> SecretServiceVault::forget_token(std::string_view id) {
  auto address = open_handle(service_, id);
  if (!address) return fail(std::string(keychain_unavailable) + address.error());
  GError* raw_error = nullptr;
  const gboolean removed = secret_password_clear_sync(
      token_schema(), nullptr, &raw_error, "service", address->service.c_str(), "account",
      address->account.c_str(), nullptr);
  GErrorPtr error(raw_error);
  if (error) return fail(describe(error.get()));
  if (!removed) return fail(std::string(no_entry_text));
  return {};
}

}  // namespace dorv::store
