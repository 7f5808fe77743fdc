#pragma once

// The secrets of one sign-in attempt: random values from the system's secure
// source, the proof-key challenge, and a comparison that does not reveal how
// much of a secret matched.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::signin {

// `bytes` random bytes as 2 × bytes lower-case hexadecimal digits; there is no
// fallback when the system's source fails.
[[nodiscard]] Result<std::string> random_hex(std::size_t bytes);

// The S256 challenge of a verifier: SHA-256 of its text in URL-safe base64
// without padding (43 characters).
[[nodiscard]] std::string challenge_for(std::string_view verifier);

// Whether two secrets are equal: the lengths first, then every byte of both
// with no early exit.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

}  // namespace dorv::signin
