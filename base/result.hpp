#pragma once

#include <expected>
#include <string>

namespace dorv {

// The result of anything that can fail: a value, or the one-sentence failure
// text that reaches the user unchanged.
template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the failure side: `return fail("could not …");`.
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace dorv
