/*
 * Checks an update archive against a minisign key and signature, and the signed version against
 * the release on offer. verify_update takes both files as base64 text, decodes them and hands them
 * to verify_minisign, which decodes the base64 lines inside. That checks the signature of the data
 * first and then the one over the trusted comment. Only after both hold does the comment reach
 * check_signed_version, so the version it reads is covered by the key.
 */
#include "update/minisign.hpp"

#include <array>
#include <cstring>
#include <ranges>
#include <span>
#include <vector>

#include <sodium.h>

#include "update/version.hpp"

namespace dorv::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The space belongs to the prefix here because the signed comment text starts right after it; a
// stray space would make the global signature fail.
constexpr std::string_view trusted_prefix = "trusted comment: ";
// A decoded line is the algorithm, the key id and then the key or signature: 2 + 8 + 32 = 42 bytes
// for a public key, 2 + 8 + 64 = 74 for a signature.
constexpr std::size_t key_id_bytes = 8;
constexpr std::size_t algorithm_bytes = 2;

// A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\r\nb". The views point
// into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_strict(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Blanks and line ends are skipped. Since `end` is asked for, libsodium does not itself refuse
  // text it stopped in front of, so the comparison with the end of `text` does. The buffer is
  // large enough because four characters give at most three bytes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

struct PublicKey {
  std::array<unsigned char, key_id_bytes> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

Result<PublicKey> read_public_key(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
    return fail("the update key is not a minisign public key");
  }
  const auto raw = decode_strict(lines[1]);
  // The exact size is tested first, which keeps substr and the copies below within the decoded
  // bytes.
  if (!raw || raw->size() != algorithm_bytes + key_id_bytes + crypto_sign_PUBLICKEYBYTES ||
      raw->substr(0, 2) != "Ed") {
    return fail("the update key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + algorithm_bytes, key_id_bytes);
  std::memcpy(key.key.data(), raw->data() + algorithm_bytes + key_id_bytes, key.key.size());
  return key;
}

std::string hex(std::span<const unsigned char> bytes) {
  // Minisign shows key ids as the little-endian number in capital hex.
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  // Goes from the last byte to the first: the bytes 0x12 0xAB give "AB12".
  for (const unsigned char byte : std::ranges::reverse_view(bytes)) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) { return decode_strict(text); }

Result<VerifiedSignature> verify_minisign(std::string_view public_key_file,
                                          std::string_view signature_file, std::string_view data) {
  // A repeated call returns 1, not 0, so only a negative value is a failure.
  if (sodium_init() < 0) return fail("the signature cannot be checked: libsodium did not start");
  auto key = read_public_key(public_key_file);
  if (!key) return fail(std::move(key.error()));

  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix)) {
    return fail("the update signature is not a minisign signature");
  }
  const auto signature = decode_strict(lines[1]);
  const auto global = decode_strict(lines[3]);
  if (!signature || signature->size() != algorithm_bytes + key_id_bytes + crypto_sign_BYTES ||
      !global || global->size() != crypto_sign_BYTES) {
    return fail("the update signature is not a minisign signature");
  }
  const std::string_view algorithm(signature->data(), algorithm_bytes);
  if (algorithm != "ED" && algorithm != "Ed") {
    return fail("the update signature uses an unknown algorithm");
  }
  const auto* key_id = reinterpret_cast<const unsigned char*>(signature->data() + algorithm_bytes);
  // Compared before any signature is checked, so that an archive signed with a different key gets
  // a message naming both ids, not just a mismatch.
  if (std::memcmp(key_id, key->key_id.data(), key_id_bytes) != 0) {
    return fail("the update was signed with another key (" + hex({key_id, key_id_bytes}) +
                ", expected " + hex(key->key_id) + ")");
  }
  const auto* sig =
      reinterpret_cast<const unsigned char*>(signature->data()) + algorithm_bytes + key_id_bytes;

  bool valid = false;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The digest must have
  // that full length, as it is the message being verified.
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    valid = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key->key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()),
                                        data.size(), key->key.data()) == 0;
  }
  if (!valid) return fail("the update signature does not match the archive");

  // The global signature covers the signature and the trusted comment.
  const std::string_view comment = lines[2].substr(trusted_prefix.size());
  // Only the 64 signature bytes go in, without the algorithm and key id in front of them, followed
  // directly by the comment without its prefix. This ties the comment to this one signature.
  std::string signed_text(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  signed_text += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), key->key.data()) != 0) {
    return fail("the update signature's trusted comment does not match its signature");
  }
  return VerifiedSignature{std::string(comment)};
}

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view release_version) {
  std::string_view rest = trusted_comment;
  while (true) {
    // The comment is a row of fields separated by tabs, and the first one starting with "version:"
    // decides.
    const auto tab = rest.find('\t');
    const auto field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      const auto signed_text = without_leading_v(field.substr(std::string_view("version:").size()));
      const auto release_text = without_leading_v(release_version);
      const auto signed_version = parse_version(signed_text);
      const auto release = parse_version(release_text);
      // Build metadata counts here: another build is another release.
      const bool same = signed_version && release ? signed_version->text() == release->text()
                                                  : signed_text == release_text;
      if (same) return {};
      return fail("the update was signed for version " + std::string(signed_text) + ", not for " +
                  std::string(release_text));
    }
    if (tab == std::string_view::npos) return {};
    rest.remove_prefix(tab + 1);
  }
}

Result<void> verify_update(std::string_view public_key_base64, std::string_view signature_base64,
                           std::string_view archive, std::string_view release_version) {
  const auto key_file = decode_strict(public_key_base64);
  if (!key_file) return fail("the update key is not valid base64");
  const auto signature_file = decode_strict(signature_base64);
  if (!signature_file) return fail("the update signature is not valid base64");
  // The decoded files must outlive this call, which works on views of them; the comment it returns
  // is a copy of its own.
  auto verified = verify_minisign(*key_file, *signature_file, archive);
  if (!verified) return fail(std::move(verified.error()));
  return check_signed_version(verified->trusted_comment, release_version);
}

}  // namespace dorv::update
