// The Secret Service vault against a real Secret Service (or none at all, when
// DORV_EXPECT_NO_KEYRING is set), inside a private session.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "base/handle.hpp"
#include "store/vault.hpp"

namespace dorv::store {
namespace {

// Comes before the platform's own wording, which varies; the tests compare only up to here.
constexpr std::string_view platform_failure = "Platform secure storage failure: ";

// The variable's presence alone decides, whatever its value. The tests that depend on it skip on
// opposite answers, so each session runs the ones that fit it.
bool keyring_expected() { return std::getenv("DORV_EXPECT_NO_KEYRING") == nullptr; }

// An item written behind the vault's back, as another client would.
void store_raw(const char* service, const char* account, std::string_view secret) {
  // Describes the two attributes by which the item is found again. Entries end at the null name,
  // and the fields after them are left empty.
  static const SecretSchema any = {"org.freedesktop.Secret.Generic",
                                   SECRET_SCHEMA_NONE,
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
  // The length is passed along, so the secret may hold any bytes and needs no terminator. The
  // handle releases the value on every way out.
  const Handle<SecretValue*, secret_value_unref> value(secret_value_new(
      secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  Handle<GError*, g_error_free> error;
  // The attributes are a variadic list of name and value pairs closed by the null pointer. That is
  // why `service` and `account` are C strings while the secret is a view.
  const gboolean stored = secret_password_store_binary_sync(
      &any, SECRET_COLLECTION_DEFAULT, "raw", value.get(), nullptr, error.out(), "service", service,
      "account", account, nullptr);
  ASSERT_TRUE(stored) << (error ? error->message : "");
}

// The token as text, for comparing.
std::optional<std::string> token_text(TokenVault& vault, std::string_view id) {
  // A missing item, an unreadable one and a failed lookup all arrive as nullopt, so callers can
  // test only whether there is a token.
  auto token = vault.read_token(id);
  if (!token) return std::nullopt;
  return std::string(token->view());
}

TEST(SecretServiceVault, StoresReadsAndForgetsByServiceAndAccount) {
  if (!keyring_expected()) GTEST_SKIP() << "no Secret Service in this session";
  const auto owned = make_token_vault();
  TokenVault& vault = *owned;
  // The explicit length carries the string past its NUL. With leading spaces, a two-byte letter
  // and a trailing tab, any trimming or cutting on the way to the keychain and back would show.
  const std::string token("  Bearer-less t\xC3\xB6k\0en\t ", 22);

  EXPECT_EQ(token_text(vault, "i1"), std::nullopt);
  ASSERT_TRUE(vault.store_token("i1", token).has_value());
  EXPECT_EQ(token_text(vault, "i1"), token);
  // Storing under an id that is already in use replaces the item; the next read must give the new
  // token alone.
  ASSERT_TRUE(vault.store_token("i1", "second").has_value());
  EXPECT_EQ(token_text(vault, "i1"), "second");

  ASSERT_TRUE(vault.store_token("i2", "other").has_value());
  EXPECT_TRUE(vault.forget_token("i1").has_value());
  EXPECT_EQ(token_text(vault, "i1"), std::nullopt);
  EXPECT_EQ(token_text(vault, "i2"), "other");
  // The vault itself reports that there was nothing to forget. Ignoring that is left to its
  // callers.
  EXPECT_EQ(vault.forget_token("i1").error(), "No matching entry found in secure storage");

  // Another service's item with the same account is not ours.
  const auto owned_elsewhere = make_token_vault("some.other.service");
  TokenVault& elsewhere = *owned_elsewhere;
  EXPECT_EQ(token_text(elsewhere, "i2"), std::nullopt);
  ASSERT_TRUE(elsewhere.store_token("i2", "theirs").has_value());
  // Both services now hold an item for "i2", so this shows that forgetting matches the service as
  // well as the account.
  EXPECT_TRUE(vault.forget_token("i2").has_value());
  EXPECT_EQ(token_text(elsewhere, "i2"), "theirs");

  // Items written by other clients under the same address are found, and a
  // secret that is not UTF-8 counts as no token.
  const std::string service(settings::token_service);
  // The item must carry the vault's own service name to be found, and its text is copied into a
  // string first to be sure of a terminator.
  store_raw(service.c_str(), "by-hand", "typed");
  EXPECT_EQ(token_text(vault, "by-hand"), "typed");
  store_raw(service.c_str(), "binary", "\xff\xfe");
  EXPECT_EQ(token_text(vault, "binary"), std::nullopt);
}

// Does not skip in either session, as the refusal comes before any Secret Service is needed.
// Reading has no error to give, so there the empty id is simply no token.
TEST(SecretServiceVault, AnEmptyIdIsRefusedBeforeTheKeychain) {
  const auto owned = make_token_vault();
  TokenVault& vault = *owned;
  EXPECT_EQ(vault.store_token("", "t").error(),
            "keychain unavailable: Attribute user is invalid: cannot be empty");
  EXPECT_EQ(vault.forget_token("").error(),
            "keychain unavailable: Attribute user is invalid: cannot be empty");
  EXPECT_EQ(token_text(vault, ""), std::nullopt);
}

TEST(SecretServiceVault, WithoutASecretServiceNothingIsStored) {
  if (keyring_expected()) GTEST_SKIP() << "a Secret Service is running";
  const auto owned = make_token_vault();
  TokenVault& vault = *owned;
  auto stored = vault.store_token("i1", "t");
  ASSERT_FALSE(stored.has_value());
  // Storing puts its own prefix before the platform's, while forgetting below starts with the
  // platform's directly. What follows depends on the system and is not compared.
  EXPECT_TRUE(stored.error().starts_with(
      std::string("could not store the token: ").append(platform_failure)))
      << stored.error();
  // The read hides the same fault, so a caller sees no token and not an error.
  EXPECT_EQ(token_text(vault, "i1"), std::nullopt);
  auto forgotten = vault.forget_token("i1");
  ASSERT_FALSE(forgotten.has_value());
  EXPECT_TRUE(forgotten.error().starts_with(platform_failure)) << forgotten.error();
}

}  // namespace
}  // namespace dorv::store
