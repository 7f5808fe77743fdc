#pragma once

// Minisign signatures, checked with libsodium: Ed25519 over the BLAKE2b-512
// hash of the data ("ED") or over the data itself (the legacy "Ed"), the key
// id matched against the trusted key, and the global signature over the
// signature and its trusted comment, so that the comment cannot be swapped.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::update {

struct VerifiedSignature {
  std::string trusted_comment;  // without its "trusted comment: " prefix
};

// `public_key_file` and `signature_file` are the texts of a minisign public
// key file and signature file (untrusted comment line first).
[[nodiscard]] Result<VerifiedSignature> verify_minisign(std::string_view public_key_file,
                                                        std::string_view signature_file,
                                                        std::string_view data);

// Decodes standard base64, ignoring line breaks and blanks around it.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

// The version check on a trusted comment: the first tab-separated field that
// begins with "version:" must name `release_version` (leading "v"s aside),
// equal as semantic versions when both parse and as text otherwise. A comment
// without such a field is accepted.
[[nodiscard]] Result<void> check_signed_version(std::string_view trusted_comment,
                                                std::string_view release_version);

// The whole check of a downloaded archive against the manifest's entry:
// `public_key_base64` and `signature_base64` are the base64 texts of the key
// file and the signature file.
[[nodiscard]] Result<void> verify_update(std::string_view public_key_base64,
                                         std::string_view signature_base64,
                                         std::string_view archive,
                                         std::string_view release_version);

}  // namespace dorv::update
