#include "signin/proof.hpp"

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
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("no secure randomness available: " +
                  std::system_category().message(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (const unsigned char b : random) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 0x0F]);
  }
  sodium_memzero(random.data(), random.size());
  return hex;
}

std::string challenge_for(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, variant)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, variant);
  return std::string(encoded);
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  // Read through a volatile so the loop above is not turned into an early exit.
  const volatile unsigned char result = difference;
  return result == 0;
}

}  // namespace dorv::signin
