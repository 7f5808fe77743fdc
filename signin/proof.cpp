/*
 * Draws random hex text from the kernel, hashes a verifier into its challenge and compares secrets
 * through libsodium; the functions share no state.
 */
#include "signin/proof.hpp"

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <sodium.h>
#include <sys/random.h>

namespace dorv::signin {

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    // getrandom may give fewer bytes than asked, so each round continues from `filled`; a call
    // interrupted by a signal is repeated.
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("no secure randomness available: " + std::system_category().message(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string hex(bytes * 2 + 1, '\0');  // the encoder writes a final NUL
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  hex.pop_back();
  sodium_memzero(random.data(), random.size());
  return hex;
}

std::string challenge_for(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The 32-byte digest takes 43 characters, plus the final NUL that ends the string built from it.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, variant)> encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), variant);
  return {encoded.data()};
}

bool same_secret(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both sides, so unequal sizes have to leave first.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace dorv::signin
