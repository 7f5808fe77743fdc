// The token vault on the freedesktop Secret Service (GNOME Keyring, KWallet…)
// through libsecret: one item per instance in the default collection, with
// the attributes `service` (the token service name) and `account` (the
// instance id), and the token's bytes as its secret. Holds no state; safe to
// use from any thread (each call is one synchronous D-Bus exchange). The
// failures carry the keychain layer's texts.
//
// libsecret, and the GLib, GIO and D-Bus libraries under it, are loaded on
// the first use of the keychain, not at start: most runs of dorv-cmd never
// touch it, and loading them is a good part of a short run's start.

#include "store/vault.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "base/handle.hpp"
#include "platform/loaded_library.hpp"

namespace dorv::store {
namespace {

constexpr const char* libsecret_name = "libsecret-1.so.0";

// The calls this file makes, found in libsecret and the libraries it loads.
struct LibSecret {
  decltype(&secret_value_new) value_new;
  decltype(&secret_value_get) value_get;
  decltype(&secret_value_unref) value_unref;
  decltype(&secret_password_store_binary_sync) store_binary_sync;
  decltype(&secret_password_lookup_binary_sync) lookup_binary_sync;
  decltype(&secret_password_clear_sync) clear_sync;
  decltype(&secret_error_get_quark) secret_error_quark;
  decltype(&g_dbus_error_quark) dbus_error_quark;
  decltype(&g_io_error_quark) io_error_quark;
  decltype(&g_error_matches) error_matches;
  decltype(&g_error_free) error_free;
  decltype(&g_utf8_validate) utf8_validate;
};

// Loaded once, on first use; the failure, when it cannot be, names the
// library and the loader's reason.
const Result<LibSecret>& libsecret() {
  static const Result<LibSecret> loaded = load_library<LibSecret>(
      libsecret_name, "the Secret Service library", [](LibSecret& calls, const auto& find) {
        find(calls.value_new, "secret_value_new");
        find(calls.value_get, "secret_value_get");
        find(calls.value_unref, "secret_value_unref");
        find(calls.store_binary_sync, "secret_password_store_binary_sync");
        find(calls.lookup_binary_sync, "secret_password_lookup_binary_sync");
        find(calls.clear_sync, "secret_password_clear_sync");
        find(calls.secret_error_quark, "secret_error_get_quark");
        find(calls.dbus_error_quark, "g_dbus_error_quark");
        find(calls.io_error_quark, "g_io_error_quark");
        find(calls.error_matches, "g_error_matches");
        find(calls.error_free, "g_error_free");
        find(calls.utf8_validate, "g_utf8_validate");
      });
  return loaded;
}

// Released through the loaded library; a value exists only once it loaded.
void unref_value(SecretValue* value) { libsecret()->value_unref(value); }
void free_error(GError* error) { libsecret()->error_free(error); }
using ValuePtr = Handle<SecretValue*, unref_value>;
using GErrorPtr = Handle<GError*, free_error>;

// Items are found by `service` and `account` alone: libsecret labels them with
// the schema's name (xdg:schema) but does not match on it, so an item that
// another client stored under the same address is the same item.
const SecretSchema* token_schema() {
  static const std::string name = std::string(settings::identifier_prefix) + ".InstanceToken";
  static const SecretSchema schema = {name.c_str(),
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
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
std::string describe(const LibSecret& calls, const GError* error) {
  const auto matches = calls.error_matches;
  const bool refused = matches(error, calls.secret_error_quark(), SECRET_ERROR_IS_LOCKED) != 0 ||
                       matches(error, calls.dbus_error_quark(), G_DBUS_ERROR_ACCESS_DENIED) != 0 ||
                       matches(error, calls.io_error_quark(), G_IO_ERROR_PERMISSION_DENIED) != 0 ||
                       matches(error, calls.io_error_quark(), G_IO_ERROR_CANCELLED) != 0;
  const std::string detail = error->message != nullptr ? error->message : "unknown error";
  return (refused ? "Couldn't access platform secure storage: "
                  : "Platform secure storage failure: ") +
         detail;
}

// UTF-8 throughout, NUL bytes included (g_utf8_validate stops at them).
bool valid_utf8(const LibSecret& calls, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto nul = bytes.find('\0');
    const auto segment = bytes.substr(0, nul);
    if (calls.utf8_validate(segment.data(), static_cast<gssize>(segment.size()), nullptr) == 0) {
      return false;
    }
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return true;
}

class SecretServiceVault final : public TokenVault {
 public:
  explicit SecretServiceVault(std::string service) : service_(std::move(service)) {}

  Result<void> store_token(std::string_view id, std::string_view token) override;
  std::optional<Secret> read_token(std::string_view id) override;
  Result<void> forget_token(std::string_view id) override;

 private:
  std::string service_;
};

Result<void> SecretServiceVault::store_token(std::string_view id, std::string_view token) {
  auto address = open_handle(service_, id);
  if (!address) return fail(std::string(keychain_unavailable) + address.error());
  const auto& calls = libsecret();
  if (!calls)
    return fail(std::string(could_not_store_token) +
                "Platform secure storage failure: " + calls.error());

  // The secret is the token's bytes as given: no terminator, no trimming.
  const ValuePtr secret(
      calls->value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  const std::string label = std::string(settings::product_name) + " token for " + address->account;
  GError* raw_error = nullptr;
  const gboolean stored = calls->store_binary_sync(
      token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw_error,
      "service", address->service.c_str(), "account", address->account.c_str(), nullptr);
  const GErrorPtr error(raw_error);
  if (stored == 0 || error) {
    return fail(
        std::string(could_not_store_token) +
        (error ? describe(*calls, error.get()) : "Platform secure storage failure: not stored"));
  }
  return {};
}

std::optional<Secret> SecretServiceVault::read_token(std::string_view id) {
  auto address = open_handle(service_, id);
  if (!address) return std::nullopt;
  const auto& calls = libsecret();
  if (!calls) return std::nullopt;
  GError* raw_error = nullptr;
  const ValuePtr secret(calls->lookup_binary_sync(token_schema(), nullptr, &raw_error, "service",
                                                  address->service.c_str(), "account",
                                                  address->account.c_str(), nullptr));
  const GErrorPtr error(raw_error);
  if (error || !secret) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = calls->value_get(secret.get(), &length);
  // Straight from the keychain's buffer into one that wipes itself.
  const std::string_view token(bytes, length);
  if (!valid_utf8(*calls, token)) return std::nullopt;
  return Secret(token);
}

Result<void> SecretServiceVault::forget_token(std::string_view id) {
  auto address = open_handle(service_, id);
  if (!address) return fail(std::string(keychain_unavailable) + address.error());
  const auto& calls = libsecret();
  if (!calls) return fail("Platform secure storage failure: " + calls.error());
  GError* raw_error = nullptr;
  const gboolean removed =
      calls->clear_sync(token_schema(), nullptr, &raw_error, "service", address->service.c_str(),
                        "account", address->account.c_str(), nullptr);
  const GErrorPtr error(raw_error);
  if (error) return fail(describe(*calls, error.get()));
  if (removed == 0) return fail(std::string(no_entry_text));
  return {};
}

}  // namespace

std::unique_ptr<TokenVault> make_token_vault(std::string service) {
  return std::make_unique<SecretServiceVault>(std::move(service));
}

}  // namespace dorv::store
