// The minisign readers on arbitrary bytes: a public key file, a signature
// file and the signed data as the fuzzer gives them; and signature files made
// here with a fixed key around the fuzzer's trusted comment and data, which
// must verify exactly when the comment fits on its line and stop verifying
// when the data changes.

#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/minisign.hpp"

namespace {

struct Keys {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::array<unsigned char, 8> key_id{1, 2, 3, 4, 5, 6, 7, 8};
};

const Keys& keys() {
  static const Keys made = [] {
    if (sodium_init() < 0) std::abort();
    Keys k;
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), seed.data());
    return k;
  }();
  return made;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string public_key_file() {
  const auto& k = keys();
  return "untrusted comment: minisign public key\n" +
         base64("Ed" + bytes_of(k.key_id.data(), k.key_id.size()) +
                bytes_of(k.public_key.data(), k.public_key.size())) +
         "\n";
}

std::string signature_file(bool prehashed, const std::string& comment, const std::string& data) {
  const auto& k = keys();
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), k.secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), k.secret_key.data());
  }
  const std::string signed_comment = bytes_of(sig.data(), sig.size()) + comment;
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), k.secret_key.data());
  return "untrusted comment: signature from minisign secret key\n" +
         base64(std::string(prehashed ? "ED" : "Ed") + bytes_of(k.key_id.data(), k.key_id.size()) +
                bytes_of(sig.data(), sig.size())) +
         "\ntrusted comment: " + comment + "\n" + base64(bytes_of(global.data(), global.size())) +
         "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::update;
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    const std::string key = input.ConsumeRandomLengthString(256);
    const std::string signature = input.ConsumeRandomLengthString(512);
    const std::string signed_data = input.ConsumeRemainingBytesAsString();
    (void)decode_base64(key);
    (void)check_signed_version(signature, signed_data);
    (void)verify_minisign(key, signature, signed_data);
    // Only this target's own key signs with it, and it signs nothing given here.
    if (verify_minisign(public_key_file(), signature, signed_data)) std::abort();
    return 0;
  }

  const bool prehashed = input.ConsumeBool();
  const std::string comment = input.ConsumeRandomLengthString(256);
  const std::string version = input.ConsumeRandomLengthString(32);
  std::string signed_data = input.ConsumeRemainingBytesAsString();
  const std::string signature = signature_file(prehashed, comment, signed_data);

  const auto verified = verify_minisign(public_key_file(), signature, signed_data);
  // A line ends at "\n"; a "\r" just before it is the line end's.
  const bool fits = comment.find('\n') == std::string::npos && !comment.ends_with('\r');
  if (verified.has_value() != fits) std::abort();
  if (verified && verified->trusted_comment != comment) std::abort();
  if (verified) (void)check_signed_version(verified->trusted_comment, version);

  if (!signed_data.empty()) {
    signed_data[signed_data.size() / 2] ^= 1;
    if (verify_minisign(public_key_file(), signature, signed_data)) std::abort();
  }
  return 0;
}
